#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vorn {

// An http or https URL in the canonical form that patterns are matched against.
struct ParsedUrl {
  std::string protocol;               // lower case, without ":"
  std::string hostname;               // lower case; an IPv6 literal keeps its brackets
  std::string port;                   // decimal, empty for the scheme's default port
  std::string pathname;               // starts with "/", dot segments removed
  std::optional<std::string> search;  // without "?"; absent when the URL has no "?"
  std::optional<std::string> hash;    // without "#"; absent when the URL has no "#"
};

// Parses an absolute http or https URL. Refuses what an HTTP client could read differently
// from this parser: user info ("https://allowed@evil/"), backslashes, white space, control and
// non-ASCII bytes, percent signs in the host, and malformed ports.
Result<ParsedUrl> parseUrl(std::string_view url);

// A URL pattern of the form protocol "://" hostname [":" port] [pathname] ["?" search]
// ["#" hash] where "*" in any part matches any run of characters. An absent or empty search
// or hash, and an absent or "/" pathname, match anything. An absent port matches only the
// scheme's default port.
class UrlPattern {
 public:
  static Result<UrlPattern> parse(std::string_view pattern);

  bool matches(const ParsedUrl& url) const;
  // False for a URL that does not parse.
  bool matches(std::string_view url) const;

 private:
  UrlPattern() = default;

  std::string protocol_;
  std::string hostname_;
  std::string port_;
  std::string pathname_;
  std::string search_;
  std::string hash_;
};

}  // namespace vorn
