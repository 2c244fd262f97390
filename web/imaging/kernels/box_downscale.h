// Alpha-weighted box down-scaling of RGBA pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::kernels {

void boxDownscale(const std::uint8_t* src, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* dst, std::uint32_t outWidth, std::uint32_t outHeight);

// Puts every pixel whose alpha is not 255 on white, in place, alpha then 255.
void flattenOnWhite(std::uint8_t* rgba, std::size_t pixels);

}  // namespace vorn::kernels
