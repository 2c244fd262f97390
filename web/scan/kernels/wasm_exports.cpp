// The C interface of the scan kernels in the web view's module. Buffers are allocated here by
// the TypeScript side and reused; nothing in this file decides behaviour.
#include <algorithm>
#include <cstdlib>

#include "document_quad.h"
#include "scan_warp.h"

#define VK_EXPORT(name) extern "C" __attribute__((export_name(#name)))

using namespace vorn::kernels;

namespace {
Homography homography{};
}  // namespace

VK_EXPORT(vs_alloc) std::uint8_t* vs_alloc(std::size_t size) {
  return static_cast<std::uint8_t*>(std::malloc(size));
}
VK_EXPORT(vs_free) void vs_free(std::uint8_t* pointer) { std::free(pointer); }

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

// 0 original, 1 enhance, 2 gray, 3 bw.
VK_EXPORT(vs_filter)
void vs_filter(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, int filter) {
  applyScanFilter(rgba, width, height, static_cast<ScanFilter>(filter));
}

VK_EXPORT(vs_detect_quad)
int vs_detect_quad(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                   double* out) {
  const auto quad = detectDocumentQuad(rgba, width, height);
  if (!quad) return 0;
  std::copy(quad->begin(), quad->end(), out);
  return 1;
}
