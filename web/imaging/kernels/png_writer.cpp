/*
 * Produces the parts of a PNG that need no compression: filtered rows ready for deflate, the file
 * head, and chunks framed with their CRC. pngHead() builds its IHDR through appendPngChunk(),
 * whose checksum runs through crc32Update(). The only state kept between calls is the CRC lookup
 * table, built on first use.
 */
#include "png_writer.h"

#include <array>
#include <cstdlib>

namespace vorn::kernels {

namespace {

const std::array<std::uint32_t, 256>& crcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// Picks the neighbour closest to a + up - c; ties go to a, then up, an order decoders depend on.
// For 10, 20 and 15 the estimate is 15, so c wins.
inline std::uint8_t paeth(int a, int up, int c) {
  const int p = a + up - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - up);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? up : c);
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

// A zero bit in one alpha survives the AND, so a single pixel below 255 gives false; zero pixels
// give true.
bool allOpaque(const std::uint8_t* rgba, std::size_t pixels) {
  std::uint8_t all = 255;
  for (std::size_t i = 0; i < pixels; ++i) all &= rgba[i * 4 + 3];
  return all == 255;
}

// rgba is the start of the whole picture, not of the batch, since row `first` needs the unfiltered
// row above it.
void paethFilterRows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t first,
                     std::uint32_t count, int channels, std::uint8_t* out) {
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
  for (std::uint32_t r = 0; r < count; ++r) {
    const std::uint32_t y = first + r;
    const std::uint8_t* row = rgba + y * stride;
    const std::uint8_t* above = y > 0 ? row - stride : nullptr;
    std::uint8_t* dst = out + r * (rowBytes + 1);
    *dst++ = 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int ch = 0; ch < channels; ++ch) {
        const std::size_t i = static_cast<std::size_t>(x) * 4 + ch;
        // Neighbours outside the picture count as 0. The source steps four bytes even with three
        // channels.
        const int a = x > 0 ? row[i - 4] : 0;
        const int up = above ? above[i] : 0;
        const int c = (above && x > 0) ? above[i - 4] : 0;
        *dst++ = static_cast<std::uint8_t>(row[i] - paeth(a, up, c));
      }
    }
  }
}

// Works on the raw register: crc32() supplies the inversion before and after, so data may come in
// pieces.
std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  const auto& table = crcTable();
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void appendPngChunk(std::vector<std::uint8_t>& out, std::string_view type,
                    std::span<const std::uint8_t> data) {
  putU32(out, static_cast<std::uint32_t>(data.size()));
  // An offset, not a pointer, because the inserts can move the buffer.
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  putU32(out, crc32(out.data() + typeAt, out.size() - typeAt));
}

std::vector<std::uint8_t> pngHead(std::uint32_t width, std::uint32_t height, int colorType) {
  std::vector<std::uint8_t> out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> ihdr;
  putU32(ihdr, width);
  putU32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(colorType), 0, 0, 0});
  appendPngChunk(out, "IHDR", ihdr);
  return out;
}

}  // namespace vorn::kernels
