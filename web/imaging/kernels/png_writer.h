// The pixel side of the PNG writer: Paeth filtering of rows, CRC-32 and chunk framing. The
// deflate step belongs to the caller (the platform's compression stream in the web view).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vorn::kernels {

bool allOpaque(const std::uint8_t* rgba, std::size_t pixels);

// Filters rows [first, first + count) of an RGBA picture with filter type 4 into `out`, each
// row a filter byte and width x channels bytes; channels 3 drops alpha. `out` must hold
// count x (width x channels + 1) bytes.
void paethFilterRows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t first,
                     std::uint32_t count, int channels, std::uint8_t* out);

std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  return crc32Update(0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
}

// Appends one chunk: length, type, data and the CRC of type and data.
void appendPngChunk(std::vector<std::uint8_t>& out, std::string_view type,
                    std::span<const std::uint8_t> data);
// The signature and the IHDR chunk (depth 8, colour type 2 or 6, no interlace).
std::vector<std::uint8_t> pngHead(std::uint32_t width, std::uint32_t height, int colorType);

}  // namespace vorn::kernels
