#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// A semantic version (semver.org 2.0.0).
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers, empty for a release
  std::string build;                    // kept for display; plays no part in precedence
};

// Strict parse: "1.2.3", "1.2.3-rc.1", "1.2.3+build.5". No "v" prefix, no leading zeros in
// numeric parts, no empty identifiers.
std::optional<SemVer> parseSemVer(std::string_view text);

// Precedence order; versions that differ only in build metadata are equal.
std::strong_ordering compareSemVer(const SemVer& a, const SemVer& b);

bool isStrictlyNewer(const SemVer& candidate, const SemVer& current);

std::string toString(const SemVer& version);

}  // namespace vorn
