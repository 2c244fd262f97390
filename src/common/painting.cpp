#include "common/painting.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace vorn {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Mesa's reading of a boolean variable: these words are true, anything else is not.
bool mesaTrue(std::string_view value) {
  static constexpr std::array<std::string_view, 4> kTrue{"1", "true", "y", "yes"};
  const std::string v = lower(value);
  return std::find(kTrue.begin(), kTrue.end(), v) != kTrue.end();
}

}  // namespace

bool paintOnCpu(const PaintingEnvironment& env) {
  if (env.cpuRendering) return false;  // already decided by whoever started us
  return env.libglAlwaysSoftware && mesaTrue(*env.libglAlwaysSoftware);
}

}  // namespace vorn
