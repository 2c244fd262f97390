/*
 * Breaks http and https URLs into canonical parts and matches them, part by part, against patterns
 * with "*" wildcards. parseUrl and UrlPattern::parse share the same steps: takeScheme cuts off the
 * scheme, splitAuthority separates host and port, canonicalPort drops a default port, and
 * splitRest divides the remainder. A URL's path is also freed of dot segments and its path, query
 * and fragment are percent-encoded, while a pattern keeps those three as written.
 * UrlPattern::matches then compares each pair of parts with globMatch, so a wildcard in the host
 * cannot reach into the path.
 */
#include "context/url_pattern.h"

#include <cctype>
#include <cstddef>
#include <vector>

#include "common/text.h"
#include "context/glob.h"

namespace vorn {
namespace {

// These helpers compare ASCII ranges directly, so their results do not depend on the locale.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool isHostChar(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_'; }

// Schemes other than these two, the wildcard "*" included, have no default port:
// "*://a.example:443" keeps "443" as its port.
std::string_view defaultPort(std::string_view protocol) {
  if (protocol == "https") return "443";
  if (protocol == "http") return "80";
  return {};
}

// Splits "scheme:" off; the scheme is returned in lower case.
std::optional<std::string> takeScheme(std::string_view& text, bool allowWildcard) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!(allowWildcard && scheme == "*")) {
    if (!isAlpha(scheme[0])) return std::nullopt;
    for (char c : scheme) {
      if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
  }
  text.remove_prefix(colon + 1);
  return toLower(scheme);
}

// Canonical port text: decimal without leading zeros, empty for the default port.
std::optional<std::string> canonicalPort(std::string_view digits, std::string_view protocol) {
  if (digits.empty()) return std::string();
  // Zeros are stripped only from long input, so "000443" passes as "443" while "100000" fails. The
  // limit of five digits keeps the sum below at 99999 or less, so it cannot overflow.
  if (digits.size() > 5) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 5) return std::nullopt;
  }
  unsigned value = 0;
  for (char c : digits) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  std::string text = std::to_string(value);
  // For https, "443" and "0443" both become empty, the same as no port at all, while "8443" stays.
  if (text == defaultPort(protocol)) return std::string();
  return text;
}

bool isSingleDot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

// The longest spelling, "%2e%2e", has six characters, so longer segments are rejected without
// making a copy.
bool isDoubleDot(std::string_view s) {
  if (s.size() < 2 || s.size() > 6) return false;
  std::string l = toLower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Characters that browsers percent-encode in each part, so that "<" and "%3C" compare alike.
bool encodeInPath(char c) {
  // "%" is not in these sets, so text that is already encoded passes through unchanged and is not
  // encoded twice.
  return c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}';
}
bool encodeInQuery(char c) { return c == '"' || c == '<' || c == '>' || c == '\''; }
bool encodeInFragment(char c) { return c == '"' || c == '<' || c == '>' || c == '`'; }

// Writes the two halves of the byte as upper-case hex digits: "<" is 0x3C and becomes "%3C".
std::string percentEncode(std::string_view s, bool (*mustEncode)(char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (mustEncode(c)) {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// Removes "." and ".." segments (also percent-encoded ones) the way HTTP clients and servers
// do, so that "/mp/collect/../../x" is checked as "/x", the path the request really reaches.
std::string normalisePath(std::string_view path) {
  // The segments are views into the path, so its text must outlive the loop that joins them.
  std::vector<std::string_view> segments;
  // path starts with "/"; every segment is the text after one "/".
  std::size_t start = 1;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view segment =
        path.substr(start, last ? std::string_view::npos : slash - start);
    if (isDoubleDot(segment)) {
      // A ".." with nothing left to remove is ignored, so "/../x" becomes "/x".
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves an empty segment, which keeps the trailing slash:
      // "/a/b/.." becomes "/a/".
      if (last) segments.emplace_back();
    } else if (isSingleDot(segment)) {
      if (last) segments.emplace_back();
    } else {
      // Empty segments are kept, so "/a//b" stays as it is.
      segments.push_back(segment);
    }
    if (last) break;
    start = slash + 1;
  }
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  return out.empty() ? "/" : out;
}

struct Rest {
  std::string_view path;
  std::optional<std::string_view> search;
  std::optional<std::string_view> hash;
};

// The fragment must be cut off first, since a "?" after "#" belongs to it: "/a#b?c" has the path
// "/a", the hash "b?c" and no search. An empty but present part stays distinct from an absent one.
Rest splitRest(std::string_view rest) {
  Rest out;
  const std::size_t hashAt = rest.find('#');
  if (hashAt != std::string_view::npos) {
    out.hash = rest.substr(hashAt + 1);
    rest = rest.substr(0, hashAt);
  }
  const std::size_t queryAt = rest.find('?');
  if (queryAt != std::string_view::npos) {
    out.search = rest.substr(queryAt + 1);
    rest = rest.substr(0, queryAt);
  }
  out.path = rest;
  return out;
}

struct Authority {
  std::string hostname;
  std::string_view port;
};

// Separates host and port and checks the host's characters; the port is returned unchecked for
// canonicalPort, as a view into the input. "[::1]:8080" gives "[::1]" and "8080". A "*" is
// accepted only in a pattern's host, and not inside brackets.
std::optional<Authority> splitAuthority(std::string_view authority, bool pattern) {
  Authority out;
  std::string_view hostPart;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view inside = authority.substr(1, close - 1);
    if (inside.find(':') == std::string_view::npos) return std::nullopt;
    for (char c : inside) {
      if (!isHex(c) && c != ':' && c != '.') return std::nullopt;
    }
    hostPart = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      out.port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    hostPart = authority.substr(0, colon);
    if (colon != std::string_view::npos) out.port = authority.substr(colon + 1);
    if (hostPart.empty()) return std::nullopt;
    for (char c : hostPart) {
      if (!isHostChar(c) && !(pattern && c == '*')) return std::nullopt;
    }
  }
  if (hostPart.empty()) return std::nullopt;
  out.hostname = toLower(hostPart);
  return out;
}

}  // namespace

Result<ParsedUrl> parseUrl(std::string_view url) {
  using R = Result<ParsedUrl>;
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '\\') {
      return R::failure("url contains a character that is not allowed");
    }
  }
  std::string_view rest = url;
  const std::optional<std::string> scheme = takeScheme(rest, false);
  if (!scheme) return R::failure("url has no scheme");
  if (*scheme != "http" && *scheme != "https") return R::failure("url scheme is not http(s)");
  if (rest.substr(0, 2) != "//") return R::failure("url has no host");
  rest.remove_prefix(2);

  const std::size_t authorityEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authorityEnd);
  if (authority.find('@') != std::string_view::npos) return R::failure("url carries user info");
  const std::optional<Authority> parts = splitAuthority(authority, false);
  if (!parts) return R::failure("url has an invalid host");
  const std::optional<std::string> port = canonicalPort(parts->port, *scheme);
  if (!port) return R::failure("url has an invalid port");

  const Rest tail =
      splitRest(authorityEnd == std::string_view::npos ? "" : rest.substr(authorityEnd));
  ParsedUrl out;
  out.protocol = *scheme;
  out.hostname = parts->hostname;
  out.port = *port;
  // normalisePath needs a leading "/", so a URL without a path is given one here.
  out.pathname = normalisePath(tail.path.empty() ? "/" : tail.path);
  out.pathname = percentEncode(out.pathname, encodeInPath);
  if (tail.search) out.search = percentEncode(*tail.search, encodeInQuery);
  if (tail.hash) out.hash = percentEncode(*tail.hash, encodeInFragment);
  return R::success(std::move(out));
}

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
  using R = Result<UrlPattern>;
  const auto fail = [&] { return R::failure("invalid url pattern: " + std::string(pattern)); };
  for (char c : pattern) {
    const auto byte = static_cast<unsigned char>(c);
    // Groups, named parts and escapes of the full pattern syntax are not supported.
    if (byte <= 0x20 || byte >= 0x7F || c == '\\' || c == '(' || c == ')' || c == '{' || c == '}') {
      return fail();
    }
  }
  std::string_view rest = pattern;
  const std::optional<std::string> scheme = takeScheme(rest, true);
  if (!scheme || rest.substr(0, 2) != "//") return fail();
  rest.remove_prefix(2);
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authorityEnd);
  if (authority.find('@') != std::string_view::npos) return fail();
  const std::optional<Authority> parts = splitAuthority(authority, true);
  if (!parts) return fail();

  UrlPattern out;
  out.protocol_ = *scheme;
  out.hostname_ = parts->hostname;
  // canonicalPort accepts digits only, so the wildcard has to be handled before it.
  if (parts->port == "*") {
    out.port_ = "*";
  } else {
    const std::optional<std::string> port = canonicalPort(parts->port, *scheme);
    if (!port) return fail();
    out.port_ = *port;
  }
  const Rest tail =
      splitRest(authorityEnd == std::string_view::npos ? "" : rest.substr(authorityEnd));
  // In the full pattern syntax a colon starts a named part. Refusing it here keeps such a pattern
  // from being taken as literal text.
  for (std::string_view part : {tail.path, tail.search.value_or(""), tail.hash.value_or("")}) {
    if (part.find(':') != std::string_view::npos) return fail();
  }
  // The path is stored without removing dot segments or encoding characters. As a URL's path has
  // had both done, a pattern with "/a/../b" matches nothing, and "<" has to be written as "%3C".
  out.pathname_ = std::string(tail.path);
  out.search_ = std::string(tail.search.value_or(""));
  out.hash_ = std::string(tail.hash.value_or(""));
  return R::success(std::move(out));
}

// Every part must match. An empty port pattern matches only an empty port, while "*" matches that
// and any other. In the host the dot is literal, so "*.a.example" covers "x.a.example" but not
// "a.example".
bool UrlPattern::matches(const ParsedUrl& url) const {
  if (!globMatch(protocol_, url.protocol)) return false;
  if (!globMatch(hostname_, url.hostname)) return false;
  if (!globMatch(port_, url.port)) return false;
  if (!pathname_.empty() && pathname_ != "/" && !globMatch(pathname_, url.pathname)) return false;
  // An absent query is compared as empty text, so the pattern "*" accepts it while "id=*" does
  // not.
  if (!search_.empty() && !globMatch(search_, url.search.value_or(""))) return false;
  if (!hash_.empty() && !globMatch(hash_, url.hash.value_or(""))) return false;
  return true;
}

bool UrlPattern::matches(std::string_view url) const {
  const Result<ParsedUrl> parsed = parseUrl(url);
  return parsed.ok() && matches(parsed.value());
}

}  // namespace vorn
