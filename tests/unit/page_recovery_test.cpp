/*
 * Plays a timeline of page process ends and checks when the page is reloaded at once and when the
 * user is asked, with times passed in so that nothing waits.
 */
#include "common/page_recovery.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

using std::chrono::seconds;

TEST(PageRecovery, ReloadsOnceThenAsksWhileTheReloadIsRecent) {
  struct Case {
    const char* what;
    seconds at;
    bool byUser;  // the user chose Reload at `at` instead of a process ending
    RecoveryStep expected;
  };
  const Case cases[] = {
      {"first end", seconds(0), false, RecoveryStep::kReload},
      {"again within the minute", seconds(30), false, RecoveryStep::kAsk},
      {"and again: still no loop", seconds(59), false, RecoveryStep::kAsk},
      {"a minute after the reload", seconds(60), false, RecoveryStep::kReload},
      {"long after", seconds(500), false, RecoveryStep::kReload},
      {"the user reloads", seconds(520), true, RecoveryStep::kReload},
      {"soon after the user's reload", seconds(540), false, RecoveryStep::kAsk},
  };
  // One object lives through all rows, so their order matters. Asking does not restart the minute:
  // the end at 60 is measured from the reload at 0, while the one at 540 comes 20 seconds after
  // the user's.
  PageRecovery recovery;
  const PageRecovery::Clock::time_point start{};
  for (const Case& c : cases) {
    if (c.byUser) {
      recovery.reloaded(start + c.at);
      continue;
    }
    EXPECT_EQ(recovery.processEnded(start + c.at), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vorn
