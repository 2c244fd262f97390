/*
 * Checks URL parsing first and pattern matching second, because a match depends on both sides
 * being in the same canonical form. The parser tests fix that form and list the inputs that must
 * fail. The pattern tests then pair patterns with URLs part by part, and list syntax that must
 * fail to parse rather than be taken literally. The cases are independent and share no state.
 */
#include "context/url_pattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorn {
namespace {

struct CanonicalCase {
  const char* url;
  const char* protocol;
  const char* hostname;
  const char* port;
  const char* pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
};

TEST(ParseUrlTest, GivesTheCanonicalParts) {
  // Ports are compared as numbers, so 0443 on https is the default and becomes empty. Dot segments
  // are resolved even when written as %2E, and cannot climb above the root: /../../x gives /x.
  // Empty segments stay, so //a//b is unchanged. Raw braces are escaped, which makes {y} and
  // %7By%7D the same path. Only the first ? and the first # split the URL.
  const CanonicalCase cases[] = {
      {"https://Api.Example.COM", "https", "api.example.com", "", "/", {}, {}},
      {"HTTP://example.com:80/a", "http", "example.com", "", "/a", {}, {}},
      {"https://example.com:0443/a", "https", "example.com", "", "/a", {}, {}},
      {"https://example.com:/a", "https", "example.com", "", "/a", {}, {}},
      {"https://example.com:8443/a?b=1#c", "https", "example.com", "8443", "/a", "b=1", "c"},
      {"https://example.com?", "https", "example.com", "", "/", "", {}},
      {"https://example.com/a?x?y#z#w", "https", "example.com", "", "/a", "x?y", "z#w"},
      {"https://example.com/a/./b/../c", "https", "example.com", "", "/a/c", {}, {}},
      {"https://example.com/a/b/..", "https", "example.com", "", "/a/", {}, {}},
      {"https://example.com/../../x", "https", "example.com", "", "/x", {}, {}},
      {"https://example.com/a/%2E%2e/b/.%2e/c", "https", "example.com", "", "/c", {}, {}},
      {"https://example.com//a//b", "https", "example.com", "", "//a//b", {}, {}},
      {"https://example.com/%7Bx%7D/{y}", "https", "example.com", "", "/%7Bx%7D/%7By%7D", {}, {}},
      {"https://[::1]:8443/x", "https", "[::1]", "8443", "/x", {}, {}},
      {"https://[2001:DB8::1]/", "https", "[2001:db8::1]", "", "/", {}, {}},
  };
  for (const CanonicalCase& c : cases) {
    const Result<ParsedUrl> url = parseUrl(c.url);
    // ASSERT rather than EXPECT, because the lines below read the parsed value, which a failed
    // result does not have. It ends the whole test at the first such case.
    ASSERT_TRUE(url.ok()) << c.url << ": " << url.error();
    EXPECT_EQ(url->protocol, c.protocol) << c.url;
    EXPECT_EQ(url->hostname, c.hostname) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
    EXPECT_EQ(url->pathname, c.pathname) << c.url;
    EXPECT_EQ(url->search, c.search) << c.url;
    EXPECT_EQ(url->hash, c.hash) << c.url;
  }
}

TEST(ParseUrlTest, RefusesWhatAClientCouldReadDifferently) {
  // These are forms on which URL readers may disagree about the host, such as user info,
  // backslashes, missing slashes, raw whitespace or an escaped dot in the host. Refusing them
  // keeps a pattern from approving one host while the request goes to another. Port 65536 is one
  // above the largest valid port, and the twenty-digit port checks that a number too large for an
  // integer fails instead of wrapping round.
  const char* cases[] = {
      "",
      "https:",
      "https://",
      "https:example.com/",
      "https:/example.com/",
      "//example.com/",
      "ftp://example.com/",
      "file:///etc/passwd",
      "https://user@example.com/",
      "https://example.com@evil.example/",
      "https://:@example.com/",
      "https://example.com\\@evil.example/",
      "https://example.com\\evil",
      "https://exa mple.com/",
      "https://example.com/\t",
      "https://example.com/\n",
      "https://exämple.com/",
      "https://example.com/ä",
      "https://api%2Eexample.com/",
      "https://example.com:65536/",
      "https://example.com:99999999999999999999/",
      "https://example.com:-1/",
      "https://example.com:8443:1/",
      "https://example.com:0x50/",
      "https://[::1/",
      "https://[::1]x/",
      "https://[example.com]/",
      "https://[]/",
      "https://:8443/",
      "https://*.example.com/",
  };
  for (const char* url : cases) {
    EXPECT_FALSE(parseUrl(url).ok()) << url;
  }
}

struct MatchCase {
  const char* pattern;
  const char* url;
  bool matches;
};

TEST(UrlPatternTest, MatchesPartByPart) {
  const MatchCase cases[] = {
      // An absent or "/" pathname, and an absent or empty search or hash, match anything.
      {"https://example.com", "https://example.com/any/path?q#h", true},
      {"https://example.com/", "https://example.com/any/path?q#h", true},
      {"https://example.com/*?#", "https://example.com/x?q#h", true},
      {"https://example.com/a*", "https://example.com/abc", true},
      {"https://example.com/a*", "https://example.com/b/a", false},
      {"https://example.com/a/*/c", "https://example.com/a/b/x/c", true},
      {"https://example.com/*?q=1", "https://example.com/x?q=1", true},
      {"https://example.com/*?q=1", "https://example.com/x?q=2", false},
      {"https://example.com/*?q=1", "https://example.com/x", false},
      {"https://example.com/*#top", "https://example.com/x#top", true},
      {"https://example.com/*#top", "https://example.com/x#end", false},
      // An absent port means the default port only.
      {"https://example.com/*", "https://example.com:443/x", true},
      {"https://example.com/*", "https://example.com:444/x", false},
      {"https://example.com:443/*", "https://example.com/x", true},
      {"https://example.com:8443/*", "https://example.com:8443/x", true},
      {"https://example.com:8443/*", "https://example.com/x", false},
      {"https://example.com:*/*", "https://example.com:9/x", true},
      {"*://example.com/*", "http://example.com/x", true},
      {"https://*.example.com/*", "https://a.b.example.com/x", true},
      {"https://*.example.com/*", "https://example.com/x", false},
      {"https://*.example.com/*", "https://evilexample.com/x", false},
      {"https://EXAMPLE.com/*", "https://example.COM/x", true},
      {"https://[::1]:8443/*", "https://[::1]:8443/x", true},
      {"https://[::1]:8443/*", "https://[::2]:8443/x", false},
      {"https://example.com/*", "not a url", false},
  };
  for (const MatchCase& c : cases) {
    const Result<UrlPattern> pattern = UrlPattern::parse(c.pattern);
    // The pattern has to parse before it is used, so a failure here stops the test instead of
    // reading an absent pattern.
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.matches) << c.pattern << " ~ " << c.url;
  }
}

TEST(UrlPatternTest, RefusesSyntaxItDoesNotImplement) {
  // Named groups, alternatives, braces and backslash escapes are errors, so that an author learns
  // that the pattern would not do what it says. A pattern also needs a full scheme separator and a
  // port in range.
  const char* cases[] = {
      "",
      "example.com/*",
      "https:/example.com/*",
      "https://user@example.com/*",
      "https://example.com/:id",
      "https://example.com/(a|b)",
      "https://example.com/{a,b}",
      "https://example.com/a\\*",
      "https://example.com:99999/*",
      "https:// example.com/*",
  };
  for (const char* pattern : cases) {
    EXPECT_FALSE(UrlPattern::parse(pattern).ok()) << pattern;
  }
}

}  // namespace
}  // namespace vorn
