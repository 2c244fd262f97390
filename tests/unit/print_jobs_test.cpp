/*
 * Checks that a print job must end before the next can begin, that each outcome becomes a small
 * JSON event, and that a printed file takes the lowest unused number.
 */
#include "services/print_jobs.h"

#include <gtest/gtest.h>

#include <set>

namespace vorn {
namespace {

TEST(PrintJobs, OneJobAtATime) {
  PrintJobs jobs;
  EXPECT_TRUE(jobs.begin());
  EXPECT_FALSE(jobs.begin()) << "a second request while the first dialog is open";
  EXPECT_TRUE(jobs.end());
  EXPECT_FALSE(jobs.end()) << "a second report of the same job";
  EXPECT_TRUE(jobs.begin());
}

TEST(PrintJobs, EventNamesTheOutcome) {
  const std::pair<PrintOutcome, const char*> cases[] = {
      {PrintOutcome::kPrinted, "printed"},
      {PrintOutcome::kCancelled, "cancelled"},
      {PrintOutcome::kFailed, "failed"},
      {PrintOutcome::kBusy, "busy"},
  };
  for (const auto& [outcome, name] : cases) {
    EXPECT_EQ(printEvent(outcome), nlohmann::json({{"outcome", name}}));
  }
}

TEST(PrintedFilePath, TakesTheFirstFreeNumber) {
  const std::filesystem::path dir = "/tmp/script";
  std::set<std::filesystem::path> existing;
  // Captured by reference, so that the names assigned to existing further down are seen.
  const auto taken = [&](const std::filesystem::path& p) { return existing.contains(p); };
  EXPECT_EQ(printedFilePath(dir, taken), dir / "printed-1.pdf");
  // The gap before 4 has to be filled: the answer is 3, not the highest number plus one.
  existing = {dir / "printed-1.pdf", dir / "printed-2.pdf", dir / "printed-4.pdf"};
  EXPECT_EQ(printedFilePath(dir, taken), dir / "printed-3.pdf");
}

}  // namespace
}  // namespace vorn
