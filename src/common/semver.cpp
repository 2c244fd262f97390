/*
 * Parses, orders and prints semantic versions. Parsing cuts the build part off first, then the
 * pre-release, and what is left must be exactly three numbers; any fault gives no version at all.
 * Comparison relies on the rules that parsing enforces, above all that numeric identifiers have no
 * leading zeros.
 */
#include "common/semver.h"

#include <algorithm>
#include <limits>

#include "common/text.h"

namespace vorn {
namespace {

bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for empty text, so callers that parse refuse empty parts themselves.
bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }

std::optional<std::uint64_t> parseNumber(std::string_view s) {
  if (s.empty() || !allDigits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps: 18446744073709551615 is accepted, and the
    // same number ending in 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// There is one part more than there are separators, and empty parts are kept: "1..2" gives "1", ""
// and "2". Empty text gives one empty part, which is how "1.0.0-" comes to be refused.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool validIdentifiers(const std::vector<std::string_view>& ids, bool numericNoLeadingZero) {
  for (std::string_view id : ids) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), isIdentifierChar)) return false;
    // "01" is refused, while "0" and "01a" pass. Build identifiers skip this rule.
    if (numericNoLeadingZero && allDigits(id) && id.size() > 1 && id.front() == '0') return false;
  }
  return true;
}

// Numeric identifiers compare by value without converting (they may exceed 64 bits), and sort
// before alphanumeric ones.
std::strong_ordering compareIdentifier(std::string_view a, std::string_view b) {
  const bool aNum = allDigits(a);
  const bool bNum = allDigits(b);
  if (aNum && bNum) {
    // Without leading zeros the longer number is the larger, so "10" beats "9"; at equal length,
    // text order is number order.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (aNum != bNum) return aNum ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parseSemVer(std::string_view text) {
  SemVer version;
  // The build part goes first because it may hold hyphens: "1.0.0+a-b" has no pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    if (!validIdentifiers(split(build, '.'), false)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; later ones belong to the identifiers, as in "1.0.0-x-y".
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    const std::vector<std::string_view> ids = split(text.substr(dash + 1), '.');
    if (!validIdentifiers(ids, true)) return std::nullopt;
    for (std::string_view id : ids) version.preRelease.emplace_back(id);
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = parseNumber(core[0]);
  const auto minor = parseNumber(core[1]);
  const auto patch = parseNumber(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

// Build text takes no part, so versions that differ only there compare as equal.
std::strong_ordering compareSemVer(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release sorts before the release it leads to.
  if (a.preRelease.empty() || b.preRelease.empty()) {
    return b.preRelease.size() == a.preRelease.size() ? std::strong_ordering::equal
           : a.preRelease.empty()                     ? std::strong_ordering::greater
                                                      : std::strong_ordering::less;
  }
  const std::size_t common = std::min(a.preRelease.size(), b.preRelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = compareIdentifier(a.preRelease[i], b.preRelease[i]); c != 0) return c;
  }
  // When all shared identifiers match, the shorter list sorts first: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return a.preRelease.size() <=> b.preRelease.size();
}

// Equal versions are not newer, nor is one that differs only in its build text.
bool isStrictlyNewer(const SemVer& candidate, const SemVer& current) {
  return compareSemVer(candidate, current) == std::strong_ordering::greater;
}

// Puts back the separators that parseSemVer removed, so a parsed version prints as the text it
// came from.
std::string toString(const SemVer& version) {
  std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                    std::to_string(version.patch);
  for (std::size_t i = 0; i < version.preRelease.size(); ++i) {
    out += (i == 0 ? "-" : ".") + version.preRelease[i];
  }
  if (!version.build.empty()) out += "+" + version.build;
  return out;
}

}  // namespace vorn
