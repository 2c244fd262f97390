/*
 * Works out how many dropped files may be held open and words the sentence about those left out.
 */
#include "services/dropped_files.h"

#include <algorithm>
#include <string>

namespace vorn {
namespace {

// For 1234567, commas go in where 6 and 3 digits remain, giving "1,234,567".
std::string withThousands(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma before each group of three counted from the end.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string files(std::size_t n) { return withThousands(n) + (n == 1 ? " file" : " files"); }

}  // namespace

std::size_t droppedFilesHeldAtMost(std::uint64_t openFileLimit) {
  // Also keeps the unsigned subtraction below from wrapping.
  if (openFileLimit <= kDescriptorReserve) return 0;
  // A limit of 600 gives min(300, 88) = 88, 1024 gives 512, and 100000 gives 50000, which is then
  // capped at 32768.
  const std::uint64_t held = std::min(openFileLimit / 2, openFileLimit - kDescriptorReserve);
  return static_cast<std::size_t>(std::min<std::uint64_t>(held, kMostHeldDroppedFiles));
}

std::string droppedFilesBeyondHold(std::size_t leftOut, std::size_t heldAtMost) {
  const char* were = leftOut == 1 ? " was" : " were";
  // Zero needs its own sentence, as there is no number to offer.
  if (heldAtMost == 0) {
    return files(leftOut) + were + " left out: Vorn has no room to take files at the moment.";
  }
  return withThousands(leftOut) + " more" + (leftOut == 1 ? " file" : " files") + were +
         " left out: Vorn takes up to " + files(heldAtMost) + " in one drop.";
}

}  // namespace vorn
