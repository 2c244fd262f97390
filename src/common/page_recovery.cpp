/*
 * Answers each end of the page's process, leaving the reload time untouched when it asks.
 */
#include "common/page_recovery.h"

namespace vorn {

RecoveryStep PageRecovery::processEnded(Clock::time_point now) {
  if (lastReload_ && now - *lastReload_ < kSettleTime) return RecoveryStep::kAsk;
  lastReload_ = now;
  return RecoveryStep::kReload;
}

}  // namespace vorn
