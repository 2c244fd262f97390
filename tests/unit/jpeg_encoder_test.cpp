/*
 * Drives the encoder through begin, encodeRows and finish on small generated RGBA pictures and
 * judges the resulting file from two sides. One side compares header bytes at computed offsets,
 * which hold because the segments in front of the entropy data have fixed lengths. The other side
 * hands the file to libjpeg, turns the decoded pixels into a PSNR against the source, and sets
 * that beside libjpeg's own encoding of the same picture. The quantisation rule is checked
 * separately, entry by entry, against the tables libjpeg computes.
 */
#include "jpeg_encoder.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace vorn::kernels {
namespace {

// The calls have a fixed order: begin, then encodeRows until its result reaches totalRows, then
// finish. The loop reads the result of encodeRows as a running total, not as the rows done by that
// one call. A refused begin is recorded as a failure but does not stop the helper, so pass it
// sizes the encoder accepts.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& rgba, std::uint32_t w,
                                 std::uint32_t h, double quality) {
  JpegEncoder encoder;
  EXPECT_TRUE(encoder.begin(rgba.data(), w, h, quality));
  while (encoder.encodeRows(16) < encoder.totalRows()) {
  }
  return encoder.finish();
}

// A picture with gradients, edges and a little noise, so that every code path of the entropy
// coder is taken and stuffed bytes appear.
std::vector<std::uint8_t> photoLike(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  // The fixed seed gives the same noise on each call, so PSNR figures can be compared between runs
  // of one build.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      // A checkerboard of 23 x 17 cells that adds 0 or 60: x = 23, y = 0 gives 1 and so 60, while
      // x = 23, y = 17 gives 2 % 2 = 0. Neither cell side is a multiple of 8, so steps fall inside
      // the transform blocks and not just on their borders.
      const int edge = ((x / 23 + y / 17) % 2) * 60;
      // The gradient ends at 254 at the highest, so with noise the sum can run from -6 to 260.
      // Without the clamp the cast would wrap, turning 260 into 4.
      p[0] = static_cast<std::uint8_t>(std::clamp(int(x * 255 / w) + noise(rng), 0, 255));
      p[1] =
          static_cast<std::uint8_t>(std::clamp(int(y * 255 / h) + edge / 2 + noise(rng), 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(128 + edge + noise(rng), 0, 255));
      p[3] = alpha;
    }
  }
  return px;
}

struct Decoded {
  int width = 0, height = 0, components = 0;
  std::vector<std::uint8_t> rgb;
};

Decoded decode(const std::vector<std::uint8_t>& file) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  // The standard handler ends the process on a fatal error, so a file libjpeg cannot parse stops
  // the whole test program instead of failing one expectation.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  // libjpeg reads straight from this memory and takes no copy, so the vector has to outlive the
  // decompression.
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  // This must stand between reading the header, which sets a default output colour space, and
  // starting the decompression, which fixes it. The three bytes per pixel used below depend on it.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  Decoded out{static_cast<int>(cinfo.output_width),
              static_cast<int>(cinfo.output_height),
              cinfo.output_components,
              {}};
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &out.rgb[static_cast<std::size_t>(cinfo.output_scanline) * out.width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// Alpha is left out, and the mean runs over three samples per pixel. An error of 8 in each sample
// gives a mean square of 64 and 10 x log10(65025 / 64), about 30.1 dB; identical pictures give
// infinity. The size comes from the decoded side, so check it against the source before calling.
double psnr(const std::vector<std::uint8_t>& rgba, const Decoded& d) {
  double sum = 0;
  const std::size_t n = static_cast<std::size_t>(d.width) * d.height;
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double e = double(rgba[i * 4 + c]) - d.rgb[i * 3 + c];
      sum += e * e;
    }
  }
  return 10 * std::log10(255.0 * 255.0 / (sum / (n * 3)));
}

// libjpeg at the same quality, 4:2:0 and float DCT: the reference our PSNR is held to.
std::vector<std::uint8_t> libjpegEncode(const std::vector<std::uint8_t>& rgba, std::uint32_t w,
                                        std::uint32_t h, int percent) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // A null buffer of size 0 makes libjpeg allocate the memory with malloc and grow it as needed.
  // The caller owns the result, hence the free after the copy.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // jpeg_set_defaults resets the DCT method, so this has to follow it. The same call leaves chroma
  // at 4:2:0 for RGB input.
  cinfo.dct_method = JDCT_FLOAT;
  jpeg_set_quality(&cinfo, percent, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(w * 3);
  while (cinfo.next_scanline < h) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Drops alpha without blending, so the reference is comparable only for opaque pictures,
      // which photoLike makes by default.
      std::copy_n(&rgba[(static_cast<std::size_t>(cinfo.next_scanline) * w + x) * 4], 3,
                  &row[x * 3]);
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  // Buffer and size get their final values here, so the copy must come after it.
  jpeg_finish_compress(&cinfo);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  jpeg_destroy_compress(&cinfo);
  return out;
}

// Gives the offset of the first match, or b.size() when the marker does not occur.
std::size_t find(const std::vector<std::uint8_t>& b, std::initializer_list<std::uint8_t> marker) {
  return std::search(b.begin(), b.end(), marker.begin(), marker.end()) - b.begin();
}

TEST(JpegEncoderTest, QuantisationTablesFollowTheQualityRule) {
  // The percentage is rounded and kept at 1 or above: 0.125 becomes 12.5 and then 13, and 0 is
  // raised to 1.
  EXPECT_EQ(jpegQualityPercent(0.92), 92);
  EXPECT_EQ(jpegQualityPercent(0), 1);
  EXPECT_EQ(jpegQualityPercent(0.005), 1);
  EXPECT_EQ(jpegQualityPercent(0.125), 13);
  // From 50 up the scale is 200 - 2 x percent, so 92 gives 16 and 50 gives 100, which leaves the
  // base tables as they are. Below 50 it is 5000 / percent: at 1 an entry of 16 becomes (16 x 5000
  // + 50) / 100 = 800 and is capped at 255.
  EXPECT_EQ(scaledQuantTable(kBaseLuminance, 92)[0], 3);  // (16 x 16 + 50) / 100
  EXPECT_EQ(scaledQuantTable(kBaseLuminance, 50), kBaseLuminance);
  EXPECT_EQ(scaledQuantTable(kBaseChrominance, 50), kBaseChrominance);
  QuantTable all255{};
  all255.fill(255);
  EXPECT_EQ(scaledQuantTable(kBaseLuminance, 1), all255);

  // libjpeg scales the same Annex K tables with the same rule.
  for (int percent : {1, 10, 49, 50, 51, 60, 80, 92, 100}) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, percent, TRUE);
    for (int t = 0; t < 2; ++t) {
      const QuantTable ours = scaledQuantTable(t == 0 ? kBaseLuminance : kBaseChrominance, percent);
      // libjpeg keeps quantval in natural order, so the tables are compared index by index; the
      // zig-zag order matters only in the file.
      for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(ours[i], cinfo.quant_tbl_ptrs[t]->quantval[i]) << percent << " table " << t;
      }
    }
    jpeg_destroy_compress(&cinfo);
  }
}

TEST(JpegEncoderTest, WritesTheFixedSegmentLayout) {
  const std::vector<std::uint8_t> px = {10, 200, 30, 255};
  const auto file = encode(px, 1, 1, 0.92);
  // These 25 bytes end with the id of the first quantisation table, so its values start at offset
  // 25. The length 132 is 2 for itself plus two tables of 1 + 64 bytes.
  const std::vector<std::uint8_t> head = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16,  'J', 'F', 'I',
                                          'F',  0,    1,    1,    0, 0,   1,   0,   1,
                                          0,    0,    0xFF, 0xDB, 0, 132, 0x00};
  ASSERT_GE(file.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), file.begin()));
  // Luminance and chrominance tables in zig-zag order, ids 0 and 1.
  const QuantTable lum = scaledQuantTable(kBaseLuminance, 92);
  const QuantTable chrom = scaledQuantTable(kBaseChrominance, 92);
  for (int i = 0; i < 64; ++i) {
    // kZigZag maps a natural index to its place in the file. The second table lies 65 bytes
    // further on, past 64 values and its own id byte.
    EXPECT_EQ(file[25 + kZigZag[i]], lum[i]);
    EXPECT_EQ(file[25 + 65 + kZigZag[i]], chrom[i]);
  }
  EXPECT_EQ(file[25 + 64], 1);
  const std::size_t sof = 4 + 16 + 2 + 132;
  // Height and width are 1, and three components follow. The first is sampled 2 x 2 (0x22) with
  // table 0, the other two 1 x 1 with table 1.
  const std::vector<std::uint8_t> sofBytes = {0xFF, 0xC0, 0, 17, 8,    0, 1, 0,    1, 3,
                                              1,    0x22, 0, 2,  0x11, 1, 3, 0x11, 1};
  EXPECT_TRUE(std::equal(sofBytes.begin(), sofBytes.end(), file.begin() + sof));
  const std::size_t dht = sof + 19;
  // The length 0x01A2 is 418: 2 for itself, two DC tables of 17 + 12 bytes and two AC tables of 17
  // + 162. Each 17 is one class/id byte and 16 counts.
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + dht, file.begin() + dht + 5),
            (std::vector<std::uint8_t>{0xFF, 0xC4, 0x01, 0xA2, 0x00}));
  // Class/id bytes of the four tables follow their counts and symbols.
  EXPECT_EQ(file[dht + 4 + 17 + 12], 0x10);
  EXPECT_EQ(file[dht + 4 + 17 + 12 + 17 + 162], 0x01);
  EXPECT_EQ(file[dht + 4 + 2 * (17 + 12) + 17 + 162], 0x11);
  const std::size_t sos = dht + 2 + 418;
  const std::vector<std::uint8_t> sosBytes = {0xFF, 0xDA, 0, 12,   3, 1,  0x00,
                                              2,    0x11, 3, 0x11, 0, 63, 0};
  EXPECT_TRUE(std::equal(sosBytes.begin(), sosBytes.end(), file.begin() + sos));
  EXPECT_EQ(file[file.size() - 2], 0xFF);
  EXPECT_EQ(file[file.size() - 1], 0xD9);
  EXPECT_EQ(find(file, {0xFF, 0xE1}), file.size()) << "no other marker";

  const Decoded d = decode(file);
  EXPECT_EQ(d.width, 1);
  EXPECT_EQ(d.height, 1);
  EXPECT_NEAR(d.rgb[0], 10, 4);
  EXPECT_NEAR(d.rgb[1], 200, 4);
  EXPECT_NEAR(d.rgb[2], 30, 4);
}

TEST(JpegEncoderTest, StuffsEveryFFByteOfTheEntropyData) {
  const std::uint32_t w = 173, h = 91;
  const auto file = encode(photoLike(w, h), w, h, 1.0);
  const std::size_t sos = find(file, {0xFF, 0xDA});
  const std::size_t data = sos + 2 + 12;
  int ffs = 0;
  // Stops before the closing FF D9, whose FF is not followed by a zero. A restart marker in the
  // data would fail here too.
  for (std::size_t i = data; i + 2 < file.size(); ++i) {
    if (file[i] != 0xFF) continue;
    ++ffs;
    ASSERT_EQ(file[i + 1], 0x00) << "at " << i;
  }
  EXPECT_GT(ffs, 0) << "the fixture should produce FF bytes";
}

TEST(JpegEncoderTest, DecodesCloseToTheSource) {
  // Sizes that are not multiples of 16 exercise the repeated edges.
  // Threshold: 30 dB on this noisy fixture, and never more than 0.5 dB below libjpeg with the
  // same tables (its noise floor is about 33 dB at quality 92).
  struct Case {
    std::uint32_t w, h;
    double quality;
  };
  // 17 x 33 leaves one real column and one real row in its last 16 x 16 units, the case where
  // padding weighs most.
  for (const Case c : {Case{640, 480, 0.92}, Case{17, 33, 0.92}, Case{301, 157, 0.6}}) {
    const auto px = photoLike(c.w, c.h);
    const Decoded d = decode(encode(px, c.w, c.h, c.quality));
    // psnr indexes the source by the decoded size, so a wrong size must end the test here.
    ASSERT_EQ(d.width, int(c.w));
    ASSERT_EQ(d.height, int(c.h));
    const double ours = psnr(px, d);
    const double reference =
        psnr(px, decode(libjpegEncode(px, c.w, c.h, jpegQualityPercent(c.quality))));
    EXPECT_GT(ours, 30.0) << c.w << "x" << c.h << " q" << c.quality;
    EXPECT_GT(ours, reference - 0.5) << c.w << "x" << c.h << " q" << c.quality;
    std::printf("PSNR %ux%u q%.2f: %.2f dB (libjpeg %.2f dB)\n", c.w, c.h, c.quality, ours,
                reference);
  }
}

TEST(JpegEncoderTest, BlendsTransparencyOverWhite) {
  std::vector<std::uint8_t> px(32 * 32 * 4, 0);                   // transparent black
  // The border lies at row 16, between two 16-row units, so neither half bleeds into the other
  // through shared chroma or transform blocks.
  for (std::size_t i = 0; i < 16 * 32; ++i) px[i * 4 + 3] = 255;  // the top half opaque black
  const Decoded d = decode(encode(px, 32, 32, 0.92));
  EXPECT_LE(d.rgb[0], 3);                     // top: black
  EXPECT_GE(d.rgb[(31 * 32 + 31) * 3], 252);  // bottom: white
}

// The frame header stores each side in 16 bits, so 65535 is the largest value that fits. The
// buffer holds a single pixel, so begin has to refuse these sizes before it reads any.
TEST(JpegEncoderTest, RefusesSizesOutsideTheFormat) {
  const std::vector<std::uint8_t> px(4);
  JpegEncoder encoder;
  EXPECT_FALSE(encoder.begin(px.data(), 0, 1, 0.9));
  EXPECT_FALSE(encoder.begin(px.data(), 1, 0, 0.9));
  EXPECT_FALSE(encoder.begin(px.data(), 70000, 900, 0.9));
  EXPECT_FALSE(encoder.begin(px.data(), 1, 65536, 0.9));
}

}  // namespace
}  // namespace vorn::kernels
