// Guessing a page's four corners in a small photo: the largest bright region, perhaps replaced
// by the region that differs in colour from the background, with edges pushed out across a
// dark band along them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorn::kernels {

// Fractions of the image, corners top-left, top-right, bottom-right, bottom-left.
using Quad = std::array<double, 8>;

struct QuadExtent {
  double width, height;
};
QuadExtent quadSize(const Quad& quad, double width = 1, double height = 1);
// Without sizes (both 0) the quad is measured in fractions against a 0.01 limit, else pixels
// against 4.
bool isUsableQuad(const Quad& quad, double width = 0, double height = 0);
double quadArea(const Quad& quad, double width, double height);
// Every corner of `inner` inside `outer` or outside it by at most `tolerance` (fractions).
bool quadContains(const Quad& outer, const Quad& inner, double tolerance = 0.01);

struct Component {
  Quad quad;
  double share;
};
std::optional<Component> largestComponentQuad(const std::vector<std::uint8_t>& mask,
                                              std::uint32_t width, std::uint32_t height);

Quad refineQuadEdges(const Quad& quad, const std::vector<std::uint8_t>& luma,
                     const std::vector<std::uint8_t>& bright, double backgroundLuma,
                     std::uint32_t width, std::uint32_t height);

std::optional<Quad> detectDocumentQuad(const std::uint8_t* rgba, std::uint32_t width,
                                       std::uint32_t height);

}  // namespace vorn::kernels
