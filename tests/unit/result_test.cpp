/*
 * Checks that a success hands out its value by reference, arrow and move, and that reading the
 * value of a failure ends the process with a message carrying the stored error.
 */
#include "common/result.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

TEST(Result, ASuccessGivesItsValue) {
  auto result = Result<std::string>::success("bytes");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), "bytes");
  EXPECT_EQ(result->size(), 5u);
  // Comes last, since the move may leave the stored string empty.
  EXPECT_EQ(std::move(result).value(), "bytes");
}

TEST(ResultDeathTest, ReadingAFailuresValueStopsWithItsError) {
  const auto result = Result<std::string>::failure("no such file");
  EXPECT_DEATH((void)result.value(), "Result has no value: no such file");
  EXPECT_DEATH((void)result->size(), "Result has no value: no such file");
}

}  // namespace
}  // namespace vorn
