/*
 * Builds whole PNG files from noise pixels and takes them apart again, with zlib as the
 * independent reference. On the way out, RGBA pixels become Paeth-filtered rows, a zlib stream and
 * then a chunked file. On the way back the file is split into chunks, inflated and unfiltered, and
 * the result must equal the source pixels. The other tests compare single steps with known bytes:
 * the CRC, the header, the filter and the opacity check that picks the colour type.
 */
#include "png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace vorn::kernels {
namespace {

// Widening each byte to unsigned 32 bits before the shift keeps a top byte of 128 or more out of
// the sign bit of int. The bytes 0, 0, 1, 0x2C give 300.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Splits a file into its chunks, checking each CRC against zlib's.
std::vector<Chunk> chunks(const std::vector<std::uint8_t>& file) {
  std::vector<Chunk> out;
  std::size_t at = 8;
  // An empty chunk still takes 12 bytes: length, type and CRC, four each.
  while (at + 12 <= file.size()) {
    const std::uint32_t length = be32(&file[at]);
    Chunk c{std::string(file.begin() + at + 4, file.begin() + at + 8),
            std::vector<std::uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + length)};
    // The CRC covers the type and the data but not the length field, so it starts at byte 4 of the
    // chunk and runs for length + 4 bytes.
    const auto expected = static_cast<std::uint32_t>(::crc32(0, &file[at + 4], length + 4));
    EXPECT_EQ(be32(&file[at + 8 + length]), expected) << c.type;
    out.push_back(std::move(c));
    at += 12 + length;
  }
  EXPECT_EQ(at, file.size());
  return out;
}

// Writes a whole PNG the way the web view does, with zlib standing in for its deflate stream.
std::vector<std::uint8_t> writePng(const std::vector<std::uint8_t>& rgba, std::uint32_t w,
                                   std::uint32_t h) {
  const bool opaque = allOpaque(rgba.data(), static_cast<std::size_t>(w) * h);
  const int channels = opaque ? 3 : 4;
  // Each row carries one filter byte before its pixels, so 37 RGB pixels take 112 bytes.
  std::vector<std::uint8_t> filtered(static_cast<std::size_t>(h) * (w * channels + 1));
  // Two batches, as the writer splits rows.
  const std::uint32_t half = h / 2;
  // Both calls get the start of the whole picture, because the second batch needs the row above
  // its first one; only the output pointer moves on. With h = 1 the first batch is empty.
  paethFilterRows(rgba.data(), w, 0, half, channels, filtered.data());
  paethFilterRows(rgba.data(), w, half, h - half, channels,
                  filtered.data() + half * (w * channels + 1));
  uLongf packedSize = compressBound(filtered.size());
  std::vector<std::uint8_t> packed(packedSize);
  EXPECT_EQ(compress(packed.data(), &packedSize, filtered.data(), filtered.size()), Z_OK);
  // compressBound gave only an upper limit; compress has put the real size in packedSize, and the
  // unused tail must not end up in the IDAT chunk.
  packed.resize(packedSize);
  auto file = pngHead(w, h, opaque ? 2 : 6);
  appendPngChunk(file, "IDAT", packed);
  appendPngChunk(file, "IEND", {});
  return file;
}

// Rebuilds rows from left to right and top to bottom, since each prediction needs the bytes
// already restored to the left, above and above left. Neighbours outside the picture count as 0.
std::vector<std::uint8_t> unfilter(const std::vector<std::uint8_t>& filtered, std::uint32_t w,
                                   std::uint32_t h, int channels) {
  const std::size_t rowBytes = static_cast<std::size_t>(w) * channels;
  std::vector<std::uint8_t> out(rowBytes * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    EXPECT_EQ(filtered[y * (rowBytes + 1)], 4) << "row " << y;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= std::size_t(channels) ? out[y * rowBytes + i - channels] : 0;
      const int up = y > 0 ? out[(y - 1) * rowBytes + i] : 0;
      const int c =
          (y > 0 && i >= std::size_t(channels)) ? out[(y - 1) * rowBytes + i - channels] : 0;
      const int p = a + up - c;
      const int pa = std::abs(p - a), pb = std::abs(p - up), pc = std::abs(p - c);
      // Ties go to the left byte, then to the one above, as the PNG standard demands; another
      // order would predict differently and spoil the bytes after it.
      const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? up : c);
      // The cast wraps modulo 256, undoing the wrap of the filter: 206 + 50 = 256 becomes 0.
      out[y * rowBytes + i] =
          static_cast<std::uint8_t>(filtered[y * (rowBytes + 1) + 1 + i] + pred);
    }
  }
  return out;
}

// The fixed seed gives the same pixels on each run. Without alpha, every fourth byte is set to
// 255, which makes writePng choose three channels.
std::vector<std::uint8_t> noise(std::uint32_t w, std::uint32_t h, bool withAlpha) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  std::mt19937 rng(11);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(rng());
  if (!withAlpha) {
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  }
  return px;
}

TEST(PngWriterTest, Crc32MatchesZlib) {
  const auto data = noise(100, 10, true);
  EXPECT_EQ(crc32(data.data(), data.size()), ::crc32(0, data.data(), data.size()));
  const std::uint8_t iend[] = {'I', 'E', 'N', 'D'};
  EXPECT_EQ(crc32(iend, 4), 0xAE426082u);
}

TEST(PngWriterTest, HeaderAndChunkLayout) {
  // A width of 300 is 0x012C and fills two bytes, so a wrong byte order would show.
  const auto head = pngHead(300, 1, 2);
  const std::vector<std::uint8_t> expected = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0,
                                              0,    13,  'I', 'H', 'D',  'R',  0,    0,    1, 0x2C,
                                              0,    0,   0,   1,   8,    2,    0,    0,    0};
  ASSERT_EQ(head.size(), expected.size() + 4);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), head.begin()));
  // The IHDR type starts at byte 12; 4 type bytes and 13 data bytes put its CRC at byte 29.
  EXPECT_EQ(be32(&head[29]), ::crc32(0, &head[12], 17));
}

TEST(PngWriterTest, RowsSurviveFilteringAndDeflate) {
  struct Case {
    std::uint32_t w, h;
    bool alpha;
  };
  for (const Case c : {Case{1, 1, false}, Case{37, 21, false}, Case{64, 9, true}}) {
    const auto px = noise(c.w, c.h, c.alpha);
    const auto file = writePng(px, c.w, c.h);
    const auto parts = chunks(file);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].type, "IHDR");
    // Byte 9 of the IHDR data is the colour type, after width, height and bit depth.
    EXPECT_EQ(parts[0].data[9], c.alpha ? 6 : 2);
    EXPECT_EQ(parts[1].type, "IDAT");
    EXPECT_EQ(parts[2].type, "IEND");
    EXPECT_TRUE(parts[2].data.empty());
    const int channels = c.alpha ? 4 : 3;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(c.h) * (c.w * channels + 1));
    uLongf rawSize = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &rawSize, parts[1].data.data(), parts[1].data.size()), Z_OK);
    ASSERT_EQ(rawSize, raw.size());
    const auto rows = unfilter(raw, c.w, c.h, channels);
    for (std::size_t i = 0; i < std::size_t(c.w) * c.h; ++i) {
      for (int ch = 0; ch < channels; ++ch) {
        ASSERT_EQ(rows[i * channels + ch], px[i * 4 + ch]) << "pixel " << i;
      }
    }
  }
}

TEST(PngWriterTest, PaethFilterOfKnownRows) {
  // Two rows of two pixels. Last pixel: a = 15, up = 40, c = 10, p = 45, nearest is up.
  const std::vector<std::uint8_t> px = {10, 20, 30, 255, 40,  50, 60, 255,
                                        15, 25, 35, 255, 200, 0,  90, 255};
  std::vector<std::uint8_t> out(2 * 7);
  paethFilterRows(px.data(), 2, 0, 2, 3, out.data());
  EXPECT_EQ(out, (std::vector<std::uint8_t>{4, 10, 20, 30, 30, 30, 30, 4, 5, 5, 5, 160, 206, 30}));
  std::vector<std::uint8_t> second(7);
  paethFilterRows(px.data(), 2, 1, 1, 3, second.data());
  EXPECT_TRUE(std::equal(second.begin(), second.end(), out.begin() + 7))
      << "a batch reads the row above";
}

TEST(PngWriterTest, ColourTypeFollowsAlpha) {
  EXPECT_TRUE(allOpaque(noise(5, 5, false).data(), 25));
  auto px = noise(5, 5, false);
  // Pixel 24 is the last of the 25, so a scan that stopped early would miss it.
  px[4 * 24 + 3] = 254;
  EXPECT_FALSE(allOpaque(px.data(), 25));
}

}  // namespace
}  // namespace vorn::kernels
