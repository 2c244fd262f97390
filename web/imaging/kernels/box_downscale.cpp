/*
 * Shrinks RGBA images by averaging the block of source pixels behind each output pixel, and
 * separately composites pixels onto white. Both work on tightly packed rows of four bytes per
 * pixel, in buffers the caller owns and sizes.
 */
#include "box_downscale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vorn::kernels {

namespace {

// Nearest integer with halves to the even neighbour, clamped to a byte.
inline std::uint8_t toByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
}

struct Span {
  std::uint32_t begin, end;
};

// Splits from source positions into to half-open ranges, rounding down: 5 into 2 gives [0,2) and
// [2,5). Each range holds at least one position, so from must be at least 1; 2 into 3 gives [0,1),
// [0,1), [1,2), repeating a pixel. The product is 64-bit because i * from can exceed 32 bits.
std::vector<Span> spans(std::uint32_t from, std::uint32_t to) {
  std::vector<Span> out(to);
  for (std::uint32_t i = 0; i < to; ++i) {
    const auto begin = static_cast<std::uint32_t>(static_cast<std::uint64_t>(i) * from / to);
    const auto next = static_cast<std::uint32_t>(static_cast<std::uint64_t>(i + 1) * from / to);
    out[i] = {begin, std::max(begin + 1, std::min(from, next))};
  }
  return out;
}

}  // namespace

void boxDownscale(const std::uint8_t* src, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* dst, std::uint32_t outWidth, std::uint32_t outHeight) {
  const auto columns = spans(width, outWidth);
  const auto rows = spans(height, outHeight);
  for (std::uint32_t y = 0; y < outHeight; ++y) {
    for (std::uint32_t x = 0; x < outWidth; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (std::uint32_t sy = rows[y].begin; sy < rows[y].end; ++sy) {
        const std::uint8_t* p = src + (static_cast<std::size_t>(sy) * width + columns[x].begin) * 4;
        for (std::uint32_t sx = columns[x].begin; sx < columns[x].end; ++sx, p += 4) {
          const double alpha = p[3];
          // Weighting by alpha keeps the hidden colour of transparent pixels from bleeding into
          // edges.
          r += p[0] * alpha;
          g += p[1] * alpha;
          b += p[2] * alpha;
          a += alpha;
        }
      }
      std::uint8_t* out = dst + (static_cast<std::size_t>(y) * outWidth + x) * 4;
      const double covered =
          static_cast<double>(rows[y].end - rows[y].begin) * (columns[x].end - columns[x].begin);
      // Colour is divided by the alpha sum, but alpha by the pixel count. One opaque red and one
      // clear pixel give full red at alpha 128.
      if (a > 0) {
        out[0] = toByte(r / a);
        out[1] = toByte(g / a);
        out[2] = toByte(b / a);
      } else {
        out[0] = out[1] = out[2] = 0;
      }
      out[3] = toByte(a / covered);
    }
  }
}

void flattenOnWhite(std::uint8_t* rgba, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t* p = rgba + i * 4;
    if (p[3] == 255) continue;
    const double a = p[3] / 255.0;
    // Black at alpha 128 becomes 127, and alpha 0 becomes pure white.
    for (int c = 0; c < 3; ++c) p[c] = toByte(p[c] * a + 255.0 * (1.0 - a));
    p[3] = 255;
  }
}

}  // namespace vorn::kernels
