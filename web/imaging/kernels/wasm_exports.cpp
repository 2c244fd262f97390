// The C interface of the kernels in the web view's module. Pixels live in buffers that the
// TypeScript side allocates here and reuses; nothing in this file decides behaviour.
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "box_downscale.h"
#include "heif_color.h"
#include "jpeg_encoder.h"
#include "png_writer.h"
#include "resize.h"

// Gives the function C linkage, so its name is not mangled, and exports it from the module under
// the name in the brackets.
#define VK_EXPORT(name) extern "C" __attribute__((export_name(#name)))

using vorn::kernels::ColourTransform;
using vorn::kernels::JpegEncoder;

namespace {
// The calls pass no handle, so a job's state lives here between them: one JPEG, one colour
// transform and one resize at a time for the whole module.
JpegEncoder jpeg;
// Owns the finished JPEG. The pointer from vk_jpeg_data points into it, so it must be fetched
// after vk_jpeg_finish and not used once a new begin or a release has emptied the vector.
std::vector<std::uint8_t> jpegOut;
std::optional<ColourTransform> colour;
std::optional<vorn::kernels::Resizer> resizer;
}  // namespace

// Gives null when the memory cannot be had; the bytes are not cleared. Such a block goes back
// through vk_free.
VK_EXPORT(vk_alloc) std::uint8_t* vk_alloc(std::size_t size) {
  return static_cast<std::uint8_t*>(std::malloc(size));
}
VK_EXPORT(vk_free) void vk_free(std::uint8_t* pointer) { std::free(pointer); }

VK_EXPORT(vk_jpeg_begin)
int vk_jpeg_begin(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                  double quality) {
  // clear() alone keeps the capacity; shrink_to_fit asks for the last picture's memory back before
  // the next one is encoded.
  jpegOut.clear();
  jpegOut.shrink_to_fit();
  return jpeg.begin(rgba, width, height, quality) ? 1 : 0;
}
VK_EXPORT(vk_jpeg_rows) std::uint32_t vk_jpeg_rows(std::uint32_t count) {
  return jpeg.encodeRows(count);
}
VK_EXPORT(vk_jpeg_total_rows) std::uint32_t vk_jpeg_total_rows() { return jpeg.totalRows(); }
// Returns the size in bytes, which the caller needs together with vk_jpeg_data to read the result.
VK_EXPORT(vk_jpeg_finish) std::uint32_t vk_jpeg_finish() {
  jpegOut = jpeg.finish();
  return static_cast<std::uint32_t>(jpegOut.size());
}
VK_EXPORT(vk_jpeg_data) const std::uint8_t* vk_jpeg_data() { return jpegOut.data(); }
VK_EXPORT(vk_jpeg_release) void vk_jpeg_release() {
  jpegOut.clear();
  jpegOut.shrink_to_fit();
}

VK_EXPORT(vk_png_opaque) int vk_png_opaque(const std::uint8_t* rgba, std::size_t pixels) {
  return vorn::kernels::allOpaque(rgba, pixels) ? 1 : 0;
}
VK_EXPORT(vk_png_filter)
void vk_png_filter(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t first,
                   std::uint32_t count, int channels, std::uint8_t* out) {
  vorn::kernels::paethFilterRows(rgba, width, first, count, channels, out);
}
// Copies the whole head to `out` without passing a size, so the caller must have made room for all
// of it.
VK_EXPORT(vk_png_head)
void vk_png_head(std::uint32_t width, std::uint32_t height, int colorType, std::uint8_t* out) {
  const auto head = vorn::kernels::pngHead(width, height, colorType);
  std::copy(head.begin(), head.end(), out);
}
VK_EXPORT(vk_crc32_update)
std::uint32_t vk_crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  return vorn::kernels::crc32Update(crc, data, size);
}

VK_EXPORT(vk_colour_build) int vk_colour_build(const std::uint8_t* file, std::size_t size) {
  // The assignment replaces the transform of an earlier file even when this one gives none, so one
  // picture's colours are not applied to the next.
  colour = vorn::kernels::heifColorTransform(std::span<const std::uint8_t>(file, size));
  return colour ? 1 : 0;
}
VK_EXPORT(vk_colour_apply) void vk_colour_apply(std::uint8_t* rgba, std::size_t pixels) {
  // With no transform built, the pixels stay as they are.
  if (colour) colour->apply(rgba, pixels);
}

VK_EXPORT(vk_box_downscale)
void vk_box_downscale(const std::uint8_t* src, std::uint32_t width, std::uint32_t height,
                      std::uint8_t* dst, std::uint32_t outWidth, std::uint32_t outHeight) {
  vorn::kernels::boxDownscale(src, width, height, dst, outWidth, outHeight);
}
VK_EXPORT(vk_flatten_on_white) void vk_flatten_on_white(std::uint8_t* rgba, std::size_t pixels) {
  vorn::kernels::flattenOnWhite(rgba, pixels);
}

// One resize at a time: begin, the source in bands of at most maxBand rows, end. A strip makes
// output rows firstOut .. endOut - 1 from the source rows that vk_resize_source_first and
// vk_resize_source_end name.
VK_EXPORT(vk_resize_begin)
void vk_resize_begin(std::uint32_t width, std::uint32_t height, std::uint32_t outWidth,
                     std::uint32_t outHeight, int opaque, std::uint32_t maxBand, std::uint8_t* out,
                     std::uint32_t firstOut, std::uint32_t endOut) {
  // emplace destroys a resizer that is still there before it builds the new one. The resizer keeps
  // the pointer `out`, so that buffer must outlive the last vk_resize_rows.
  resizer.emplace(width, height, outWidth, outHeight, opaque != 0, maxBand, out, firstOut, endOut);
}
// Works from the sizes alone, so it can be asked before vk_resize_begin.
VK_EXPORT(vk_resize_source_first)
std::uint32_t vk_resize_source_first(std::uint32_t height, std::uint32_t outHeight,
                                     std::uint32_t firstOut, std::uint32_t endOut) {
  return vorn::kernels::sourceRowsFor(height, outHeight, firstOut, endOut).first;
}
VK_EXPORT(vk_resize_source_end)
std::uint32_t vk_resize_source_end(std::uint32_t height, std::uint32_t outHeight,
                                   std::uint32_t firstOut, std::uint32_t endOut) {
  return vorn::kernels::sourceRowsFor(height, outHeight, firstOut, endOut).end;
}
VK_EXPORT(vk_resize_rows)
std::uint32_t vk_resize_rows(const std::uint8_t* rgba, std::uint32_t first, std::uint32_t count) {
  // Without a resize begun the rows are ignored and 0 comes back, the same number as when no
  // output row is complete yet.
  return resizer ? resizer->addRows(rgba, first, count) : 0;
}
VK_EXPORT(vk_resize_end) void vk_resize_end() { resizer.reset(); }
