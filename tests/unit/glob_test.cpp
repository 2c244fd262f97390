/*
 * Checks globMatch(), in which a star stands for any run of characters, even none, and everything
 * else for itself, over the whole text.
 */
#include "context/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(GlobTest, StarMatchesAnyRunAndTheRestIsLiteral) {
  // A star also crosses slashes, so evil.example/.vornkits.app/ matches; the slash after a host is
  // what keeps x.com.evil out. For abcbc the second star has to take cb, since the match must
  // reach the end of the text.
  const GlobCase cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"main", "", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"*", "any/thing:at all", true},
      {"https://*", "https://a/b/c?d", true},
      {"https://*", "http://a", false},
      {"https://x.com/*", "https://x.com/", true},
      {"https://x.com/*", "https://x.com", false},
      {"https://x.com/*", "https://x.com.evil/", false},
      {"https://*.vornkits.app/*", "https://docs.vornkits.app/a", true},
      {"https://*.vornkits.app/*", "https://evil.example/.vornkits.app/", true},
      {"https://github.com/vornkits/*", "https://github.com/vornkits/repo", true},
      {"https://github.com/vornkits/*", "https://github.com/vornkitsx/repo", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "acb", false},
      {"**", "x", true},
      {"?", "x", false},
      {"[ab]", "a", false},
  };
  for (const GlobCase& c : cases) {
    EXPECT_EQ(globMatch(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

TEST(GlobTest, ManyStarsAgainstALongMissDoNotBacktrackForever) {
  // This gives 15 stars, an a, 15 stars and a b, while the text has no b. Trying every way to
  // share 100000 characters among the stars would not end in useful time.
  const std::string pattern = std::string(30, '*').insert(15, "a") + "b";
  const std::string text(100000, 'a');
  EXPECT_FALSE(globMatch(pattern, text));
}

}  // namespace
}  // namespace vorn
