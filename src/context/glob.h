#pragma once

#include <string_view>

namespace vorn {

// Matches the whole text against a pattern where "*" stands for any run of characters ("/"
// included) and every other character stands for itself, case-sensitively. Runs in
// O(pattern × text) at worst, so hostile input cannot make it backtrack exponentially.
bool globMatch(std::string_view pattern, std::string_view text);

}  // namespace vorn
