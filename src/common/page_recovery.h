#pragma once

#include <chrono>
#include <optional>

namespace vorn {

// The query word of the address the window reloads with; the interface then says that it was
// reloaded (web/shell/screens/reloaded.ts reads it).
inline constexpr const char* kReloadedMark = "reloaded";

// What the window does when the web process that shows its page has ended.
enum class RecoveryStep {
  kReload,  // load the interface again by itself
  kAsk,     // ended again soon after a reload: let the user choose, rather than reload in a loop
};

// Decides between reloading and asking each time the page's process ends.
class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // A process that ends again within this time of a reload is not reloaded by itself.
  static constexpr std::chrono::seconds kSettleTime{60};

  // The page's process ended at `now`. A kReload answer counts as a reload at `now`.
  RecoveryStep processEnded(Clock::time_point now);
  // The user asked for the reload.
  void reloaded(Clock::time_point now) { lastReload_ = now; }

 private:
  std::optional<Clock::time_point> lastReload_;
};

}  // namespace vorn
