/*
 * Gives print outcomes their event names, admits one print job at a time through a flag, and picks
 * the first free name for a printed file.
 */
#include "services/print_jobs.h"

#include <string>

namespace vorn {

nlohmann::json printEvent(PrintOutcome outcome) {
  const char* name = "failed";
  switch (outcome) {
    case PrintOutcome::kPrinted:
      name = "printed";
      break;
    case PrintOutcome::kCancelled:
      name = "cancelled";
      break;
    case PrintOutcome::kFailed:
      name = "failed";
      break;
    case PrintOutcome::kBusy:
      name = "busy";
      break;
  }
  return {{"outcome", name}};
}

bool PrintJobs::begin() {
  if (running_) return false;
  running_ = true;
  return true;
}

// Answers whether a job was running, so a repeated call returns false.
bool PrintJobs::end() {
  const bool was = running_;
  running_ = false;
  return was;
}

std::filesystem::path printedFilePath(
    const std::filesystem::path& dir,
    const std::function<bool(const std::filesystem::path&)>& taken) {
  // With printed-1.pdf and printed-2.pdf taken, the answer is printed-3.pdf; the search ends only
  // when `taken` answers false.
  for (unsigned n = 1;; ++n) {
    auto candidate = dir / ("printed-" + std::to_string(n) + ".pdf");
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace vorn
