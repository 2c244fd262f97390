#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/result.h"

namespace vorn {

// Every JSON the host reads from outside (bridge arguments, update manifests, scripted answers
// and settings) nests a few levels; deeper JSON is refused before it is parsed, since copying,
// comparing and printing a value recurse once per level.
inline constexpr std::size_t kJsonMaxDepth = 32;

// Parses text of at most maxBytes nesting at most maxDepth levels. The failure names the fault
// alone ("larger than 65536 bytes", "nested deeper than 32 levels", "not valid JSON"), for the
// caller to put its subject before it.
Result<nlohmann::json> parseCheckedJson(std::string_view text, std::size_t maxBytes,
                                        std::size_t maxDepth = kJsonMaxDepth);

// The same for settings a test hands the program, where a failure ends the start: throws
// std::runtime_error naming `what` and the fault.
nlohmann::json parseCheckedJsonOrThrow(std::string_view text, std::string_view what);

}  // namespace vorn
