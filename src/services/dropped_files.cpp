#include "services/dropped_files.h"

#include <algorithm>

namespace vorn {
namespace {

std::string withThousands(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string files(std::size_t n) { return withThousands(n) + (n == 1 ? " file" : " files"); }

}  // namespace

std::size_t droppedFilesHeldAtMost(std::uint64_t openFileLimit) {
  if (openFileLimit <= kDescriptorReserve) return 0;
  const std::uint64_t held = std::min(openFileLimit / 2, openFileLimit - kDescriptorReserve);
  return static_cast<std::size_t>(std::min<std::uint64_t>(held, kMostHeldDroppedFiles));
}

std::string droppedFilesBeyondHold(std::size_t leftOut, std::size_t heldAtMost) {
  const char* were = leftOut == 1 ? " was" : " were";
  if (heldAtMost == 0) {
    return files(leftOut) + were + " left out: Vorn has no room to take files at the moment.";
  }
  return withThousands(leftOut) + " more" + (leftOut == 1 ? " file" : " files") + were +
         " left out: Vorn takes up to " + files(heldAtMost) + " in one drop.";
}

}  // namespace vorn
