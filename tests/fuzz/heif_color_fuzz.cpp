// Feeds arbitrary file bytes, as a user's HEIF file may hold them, to the colour kernel: the
// ISOBMFF box walk, the ICC profile and nclx readers, and the transform built from them.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "../../web/imaging/kernels/heif_color.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto transform = vorn::kernels::heifColorTransform(std::span(data, size));
  if (!transform) return 0;
  for (const auto& row : transform->matrix) {
    for (const double v : row) {
      if (!std::isfinite(v)) std::abort();
    }
  }
  // Every byte value of every channel, and the extremes together.
  std::array<std::uint8_t, 258 * 4> pixels{};
  for (std::size_t i = 0; i < 256; ++i) {
    pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = static_cast<std::uint8_t>(i);
    pixels[i * 4 + 3] = 255;
  }
  pixels[256 * 4] = 255;
  pixels[257 * 4 + 2] = 255;
  transform->apply(pixels.data(), 258);
  return 0;
}
