#pragma once

#include <optional>
#include <string_view>

namespace vorn {

// The environment variables that decide how the web view paints, as far as they are set.
struct PaintingEnvironment {
  std::optional<std::string_view> libglAlwaysSoftware;  // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string_view> cpuRendering;         // WEBKIT_SKIA_ENABLE_CPU_RENDERING
};

// Whether the web view should paint with its CPU rasteriser rather than through GL. When Mesa is
// told to render GL in software, GPU painting runs on the processor anyway, behind a GL emulation
// that compiles a shader for each new kind of drawing: the first frame of the interface then
// takes a quarter of a second longer. A choice already made in the environment stands.
bool paintOnCpu(const PaintingEnvironment& env);

}  // namespace vorn
