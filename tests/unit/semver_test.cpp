/*
 * Exercises version parsing, printing and ranking on literal strings: what parses and into which
 * fields, what is refused, and which of two parsed versions counts as newer. The tests share no
 * state. The ordering tests go through parseSemVer first, so a parsing failure shows up there too.
 */
#include "common/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

TEST(SemVerTest, ParsesCoreReleaseAndBuild) {
  const std::optional<SemVer> v = parseSemVer("10.20.30-rc.1.x-y+build.007");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 10u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 30u);
  EXPECT_EQ(v->preRelease, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(v->build, "build.007");
  EXPECT_EQ(toString(*v), "10.20.30-rc.1.x-y+build.007");
  // This is 2^64 - 1, the largest 64-bit unsigned value. One more must be refused instead of
  // wrapping to 0, which the last string of the next test checks.
  EXPECT_EQ(parseSemVer("18446744073709551615.0.0")->major, 18446744073709551615u);
}

TEST(SemVerTest, RefusesWhatIsNotASemanticVersion) {
  const char* cases[] = {"",           "0.4",       "0.4.0.1",
                         "v0.4.0",     "00.4.0",    "0.04.0",
                         "0.4.00",     "0.4.0-",    "0.4.0+",
                         "0.4.0-a..b", "0.4.0-01",  "0.4.0-a_b",
                         "0.4.0+a..b", " 0.4.0",    "0.4.0 ",
                         "-1.0.0",     "1.a.0",     "1.0.0-rc+",
                         "1..0",       "1.0.0+a+b", "18446744073709551616.0.0"};
  for (const char* text : cases) {
    EXPECT_FALSE(parseSemVer(text)) << text;
  }
  EXPECT_TRUE(parseSemVer("1.0.0+001"));   // build identifiers may have leading zeros
  EXPECT_TRUE(parseSemVer("1.0.0-0a.0"));  // alphanumeric identifiers may start with 0
}

TEST(SemVerTest, OrdersByPrecedence) {
  // Neighbouring pairs pin the rules. For example, beta.2 before beta.11 needs numeric and not
  // textual comparison, and alpha.1 before alpha.beta puts numbers below words. The long runs of
  // nines do not fit in 64 bits, so ordering them must not depend on such a conversion.
  const char* ascending[] = {"0.3.9",
                             "0.4.0-alpha",
                             "0.4.0-alpha.1",
                             "0.4.0-alpha.beta",
                             "0.4.0-beta",
                             "0.4.0-beta.2",
                             "0.4.0-beta.11",
                             "0.4.0-rc.1",
                             "0.4.0",
                             "0.4.1",
                             "0.10.0",
                             "1.0.0-99999999999999999999999",
                             "1.0.0-999999999999999999999999",
                             "1.0.0"};
  // Only neighbours are compared, so a new entry must go in its exact place in the list.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = parseSemVer(ascending[i]);
    const auto higher = parseSemVer(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_TRUE(isStrictlyNewer(*higher, *lower)) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_FALSE(isStrictlyNewer(*lower, *higher)) << ascending[i] << " < " << ascending[i + 1];
  }
}

TEST(SemVerTest, BuildMetadataAndEqualVersionsAreNotNewer) {
  const auto current = parseSemVer("0.4.0");
  EXPECT_FALSE(isStrictlyNewer(*parseSemVer("0.4.0"), *current));
  EXPECT_FALSE(isStrictlyNewer(*parseSemVer("0.4.0+linux.2"), *current));
  // The texts differ, yet the result is equal: build metadata takes no part in precedence.
  EXPECT_EQ(compareSemVer(*parseSemVer("0.4.0+a"), *parseSemVer("0.4.0+b")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace vorn
