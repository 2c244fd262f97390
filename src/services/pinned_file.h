#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace vorn {

// A file the user handed over (a drop), held to the file it was at that moment: a later read
// gets that file's bytes or a refusal, never those of whatever took its name since.
struct PinnedFile {
  std::string path;  // with every link resolved at pin time
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t lastModifiedMs = 0;
};

inline constexpr const char* kPinnedFileChanged = "the file was replaced since it was dropped";
inline constexpr const char* kPinnedFileShrank = "the file became shorter since it was dropped";

// Pins the regular file that `path` names, following links as the user's choice of it did;
// nothing for anything else (folders, devices, pipes, missing or dangling paths).
std::optional<PinnedFile> pinRegularFile(const std::string& path);

// Up to maxBytes of the pinned file from offset, never past the size it had when pinned, so
// that the pieces of one file add up to what the page was told; or why they cannot be read:
// kPinnedFileChanged when the path no longer leads to that file, kPinnedFileShrank when it
// now ends before the pinned size.
Result<std::vector<std::uint8_t>> readPinnedRange(const PinnedFile& file, std::uint64_t offset,
                                                  std::size_t maxBytes);

}  // namespace vorn
