#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/pinned_file.h"

namespace vorn {

// The largest file a drop hands to the page, the same for every drop: well above what any tool
// takes (the online tools and the Base64 decoder stop at 30 MB, the local tools read whole files
// into the page's memory). Larger files are left out with droppedFileTooLarge.
inline constexpr std::uint64_t kMaxDroppedFileBytes = std::uint64_t{2} << 30;

// A dropped file reaches the page in pieces of at most this size, so the host holds one piece
// at a time whatever the file's size. An answer stays in the host until the web view has taken
// it, slowly, so a page that asks for many pieces at once holds that many in the host: small
// pieces keep that small, and cost a call per MiB.
inline constexpr std::size_t kDropPieceBytes = std::size_t{1} << 20;

// Piece reads under way at once; further calls wait their turn, at most kWaitingPieceReads of
// them, and any beyond are refused with kTooManyPieceReads: the page reads a file a piece after
// the other, and a page asking for many pieces at once gets a few, not as many answers piled
// up in the host and the web view.
inline constexpr std::size_t kConcurrentPieceReads = 2;
inline constexpr std::size_t kWaitingPieceReads = 14;
inline constexpr const char* kTooManyPieceReads =
    "too many pieces of dropped files were asked for at once";

// The reason a refused piece read carries when its file is left out of the drop; the refusal's
// text is then the sentence for the user.
inline constexpr const char* kLeftOutReason = "left_out";

// Every file of the latest drop stays open until the next drop, so a drop may hold no more
// descriptors than the program can spare: half its open-file limit, never leaving fewer than
// kDescriptorReserve for everything else it opens (the web view's processes and shared memory,
// dialogs, saves, downloads), and at most kMostHeldDroppedFiles.
inline constexpr std::uint64_t kDescriptorReserve = 512;
inline constexpr std::size_t kMostHeldDroppedFiles = 32768;
std::size_t droppedFilesHeldAtMost(std::uint64_t openFileLimit);

// The one sentence for the files of a drop beyond what it may hold, which are left out.
std::string droppedFilesBeyondHold(std::size_t leftOut, std::size_t heldAtMost);

inline std::string droppedFileTooLarge(const std::string& name) {
  return name + " is over 2 GB, the largest file Vorn takes, so it was left out.";
}

// Why a dropped name or a piece of its file failed, as the sentence that names the file.
inline std::string droppedFileLeftOut(const std::string& name, const std::string& failure) {
  if (failure == kNotARegularFile) return name + " is not a file, so it was left out.";
  if (failure == kPinnedFileChanged) {
    return name + " was replaced since it was dropped, so it was left out.";
  }
  return name + " could not be read, so it was left out.";
}

}  // namespace vorn
