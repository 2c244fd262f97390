#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn {

// The largest file a drop hands to the page, the same for every drop: well above what any tool
// takes (the online tools and the Base64 decoder stop at 30 MB, the local tools read whole files
// into the page's memory). Larger files are left out with droppedFileTooLarge.
inline constexpr std::uint64_t kMaxDroppedFileBytes = std::uint64_t{2} << 30;

// A dropped file reaches the page in pieces of at most this size, so the host holds one piece
// at a time whatever the file's size.
inline constexpr std::size_t kDropPieceBytes = std::size_t{8} << 20;

inline std::string droppedFileTooLarge(const std::string& name) {
  return name + " is over 2 GB, the largest file Vorn takes, so it was left out.";
}

}  // namespace vorn
