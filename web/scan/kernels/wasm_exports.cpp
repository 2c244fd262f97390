// The C interface of the scan kernels in the web view's module. Buffers are allocated here by
// the TypeScript side and reused; nothing in this file decides behaviour.
#include <cstdlib>
#include <optional>
#include <vector>

#include "document_quad.h"
#include "scan_warp.h"

#define VK_EXPORT(name) extern "C" __attribute__((export_name(#name)))

using namespace vorn::kernels;

namespace {
Homography homography{};
std::optional<IlluminationMap> illumination;
}  // namespace

VK_EXPORT(vs_alloc) std::uint8_t* vs_alloc(std::size_t size) {
  return static_cast<std::uint8_t*>(std::malloc(size));
}
VK_EXPORT(vs_free) void vs_free(std::uint8_t* pointer) { std::free(pointer); }

// rows x (rows + 1) doubles in, rows doubles out; 0 when degenerate.
VK_EXPORT(vs_solve) int vs_solve(const double* augmented, std::uint32_t rows, double* out) {
  auto solution =
      solveLinearSystem(std::vector<double>(augmented, augmented + rows * (rows + 1)), rows);
  if (!solution) return 0;
  std::copy(solution->begin(), solution->end(), out);
  return 1;
}

// Keeps the map for the following vs_warp_rows calls and writes its nine coefficients.
VK_EXPORT(vs_homography)
int vs_homography(const double* quadPx, double dw, double dh, double* out) {
  const auto h = homographyFromQuad(quadPx, dw, dh);
  if (!h) return 0;
  homography = *h;
  std::copy(h->begin(), h->end(), out);
  return 1;
}

// dst receives rows first .. first + count - 1 from its start.
VK_EXPORT(vs_warp_rows)
void vs_warp_rows(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, std::uint8_t* dst,
                  std::uint32_t dw, std::uint32_t dh, std::uint32_t first, std::uint32_t count) {
  warpRows(src, sw, sh, homography, dst, dw, dh, first, count);
}

VK_EXPORT(vs_illumination_build)
void vs_illumination_build(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  illumination.emplace(rgba, width, height);
}
VK_EXPORT(vs_illumination_lookup) double vs_illumination_lookup(double x, double y) {
  return illumination ? illumination->lookup(x, y) : 0;
}

// 0 original, 1 enhance, 2 gray, 3 bw.
VK_EXPORT(vs_filter)
void vs_filter(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, int filter) {
  applyScanFilter(rgba, width, height, static_cast<ScanFilter>(filter));
}

VK_EXPORT(vs_otsu) int vs_otsu(const std::uint32_t* histogram, double total) {
  std::array<std::uint32_t, 256> h{};
  std::copy(histogram, histogram + 256, h.begin());
  return otsuThreshold(h, total);
}

VK_EXPORT(vs_detect_quad)
int vs_detect_quad(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                   double* out) {
  const auto quad = detectDocumentQuad(rgba, width, height);
  if (!quad) return 0;
  std::copy(quad->begin(), quad->end(), out);
  return 1;
}
