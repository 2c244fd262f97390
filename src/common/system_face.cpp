#include "common/system_face.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vorn {
namespace {

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

bool systemFaceInstalled(const SystemFaceMatch& match) {
  if (match.configured.empty()) return false;
  return std::ranges::any_of(match.matched, [&](const SystemFaceMatch::Family& family) {
    return family.strong || equalIgnoringAsciiCase(family.name, match.configured);
  });
}

}  // namespace vorn
