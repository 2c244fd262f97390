/*
 * Checks that tokenTooLong limits the encoded size: 4096 bytes pass and 4097 fail, however few
 * characters they make up. The repeat helper builds tokens from units of one to four bytes to
 * reach both sides of that limit.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(SessionTokenLimitTest, CountsUtf8BytesNotCharacters) {
  struct Case {
    std::string token;
    bool tooLong;
  };
  // The last pair uses four-byte characters: 1024 of them fill 4096 bytes exactly, and one more
  // "a" goes over.
  const Case cases[] = {
      {"", false},
      {repeat("a", 4096), false},
      {repeat("a", 4097), true},
      {repeat("\u00e9", 2048), false},  // two bytes each: 4096
      {repeat("\u00e9", 2049), true},
      {repeat("\u20ac", 1365), false},  // three bytes each: 4095
      {repeat("\u20ac", 1366), true},   // 4098 bytes, fewer than 4096 characters
      {repeat("\U0001F600", 1024), false},
      {repeat("\U0001F600", 1024) + "a", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokenTooLong(c.token), c.tooLong) << c.token.size() << " bytes";
  }
}

}  // namespace
}  // namespace vorn
