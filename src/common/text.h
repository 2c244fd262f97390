#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>

// Small ASCII text helpers shared by the parsers; none of them knows about locales.
namespace vorn {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of one hexadecimal digit, or -1.
inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `s` without the given characters at either end.
inline std::string_view trimmed(std::string_view s, std::string_view spaces = " \t\r") {
  const auto first = s.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(spaces) - first + 1);
}

// Whether `s` starts with `lowerPrefix` in any case; the prefix is written in lower case.
inline bool startsWithNoCase(std::string_view s, std::string_view lowerPrefix) {
  if (s.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != lowerPrefix[i]) return false;
  }
  return true;
}

}  // namespace vorn
