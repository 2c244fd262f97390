#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace vorn {

// Why a save failed, in the few kinds the page tells the user apart.
enum class SaveFailure { ReadOnly, DiskFull, FolderGone, Other };

// The kind of an errno value met while saving.
SaveFailure saveFailureOf(int error);
// The code the page receives with a rejected save: "read_only", "disk_full", "folder_gone",
// or empty for any other failure.
std::string saveFailureCode(SaveFailure failure);

// Success, or why not: the kind and a text for the log.
class SaveStatus {
 public:
  static SaveStatus success() { return SaveStatus(); }
  static SaveStatus failure(SaveFailure kind, std::string error) {
    SaveStatus status;
    status.kind_ = kind;
    status.error_ = std::move(error);
    return status;
  }
  bool ok() const { return !kind_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  SaveFailure kind() const { return kind_.value_or(SaveFailure::Other); }

 private:
  std::optional<SaveFailure> kind_;
  std::string error_;
};

// write(2) as the save path calls it; tests put a failing one in its place.
using WriteSome = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Makes `bytes` the whole content of the file at the canonical path `path` (as FileScope::check
// gives it) without ever writing into the file that is there: the bytes go to a new file beside
// it, which is synced and renamed over the target. A hard link to the old file elsewhere keeps
// the old content, and a failed save leaves the old file whole and no new file behind, even
// when the program ends during the save: the new file has no name until it is whole (where
// the file system has no unnamed files, or `unnamedTemporary` is false, a hidden named one is
// removed when SIGTERM, SIGINT or SIGHUP ends the program). An existing target keeps its
// permission bits and must be writable; a new file gets the mode any new file of the user gets.
// A named temporary file is noted in `pendingNotes` (see PendingSave) while it exists, so that
// one left by a run ended by SIGKILL is removed at the next start.
SaveStatus replaceFile(const std::string& path, std::span<const std::uint8_t> bytes,
                       const WriteSome& writeSome = {}, bool unnamedTemporary = true,
                       const std::string& pendingNotes = {});

}  // namespace vorn
