/*
 * Checks by table the two functions behind a large drop: one turns the open-file limit into the
 * number of files that may be held, the other words the notice about those left out.
 */
#include "services/dropped_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vorn {
namespace {

TEST(DroppedFiles, HoldsAtMostHalfTheOpenFileLimitAndKeepsAReserve) {
  struct Case {
    std::uint64_t limit;
    std::size_t held;
  };
  // The rows fit the smaller of half the limit and the limit less 512, never below 0 or above
  // 32768. At 600, 600 - 512 = 88 is less than 300; at 1024 both give 512, and beyond that the
  // half decides.
  const Case cases[] = {
      {0, 0},       {256, 0},       {512, 0},       {600, 88},        {1024, 512},
      {4096, 2048}, {20000, 10000}, {65536, 32768}, {1 << 20, 32768}, {UINT64_MAX, 32768},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(droppedFilesHeldAtMost(c.limit), c.held) << "limit " << c.limit;
  }
}

TEST(DroppedFiles, SaysHowManyFilesWereLeftOutOverTheHold) {
  struct Case {
    std::size_t leftOut;
    std::size_t held;
    const char* sentence;
  };
  const Case cases[] = {
      {1, 2048, "1 more file was left out: Vorn takes up to 2,048 files in one drop."},
      {2952, 2048, "2,952 more files were left out: Vorn takes up to 2,048 files in one drop."},
      {1234567, 32768,
       "1,234,567 more files were left out: Vorn takes up to 32,768 files in one drop."},
      {999, 100000, "999 more files were left out: Vorn takes up to 100,000 files in one drop."},
      {3, 1, "3 more files were left out: Vorn takes up to 1 file in one drop."},
      {5, 0, "5 files were left out: Vorn has no room to take files at the moment."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(droppedFilesBeyondHold(c.leftOut, c.held), c.sentence);
  }
}

}  // namespace
}  // namespace vorn
