#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace vorn {

// The interface's own command that asks for the page to be printed; it answers null at once.
inline constexpr const char* kPrintCommand = "print_page";

// How a print request of the page ended, as the page hears it on the "print" channel.
enum class PrintOutcome { kPrinted, kCancelled, kFailed, kBusy };

nlohmann::json printEvent(PrintOutcome outcome);

// One print job at a time: the page's print call returns at once, so a second request can
// arrive while the dialog of the first is still open; it is answered as busy.
class PrintJobs {
 public:
  bool begin();
  // Ends the running job; false when none was running (a stray second report).
  bool end();
  bool running() const { return running_; }

 private:
  bool running_ = false;
};

// The scripted print path of test builds writes printed-<n>.pdf into its folder, with the
// first n from 1 that `taken` does not refuse, so earlier printouts are kept.
std::filesystem::path printedFilePath(
    const std::filesystem::path& dir,
    const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace vorn
