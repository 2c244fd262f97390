#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace vorn {

// An open descriptor, closed with its last holder.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A file the user handed over (a drop), held open from that moment: a later read gets that
// file's bytes or a refusal, never those of whatever took its name since. The descriptor is
// shared, so a read under way keeps it open after a newer drop has let the file go.
struct PinnedFile {
  std::shared_ptr<const FileDescriptor> descriptor;
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t lastModifiedMs = 0;
};

// Why a name could not be pinned: it names no regular file (a folder, a device, a pipe); any
// other failure is the system's own text.
inline constexpr const char* kNotARegularFile = "not a regular file";

// Why a pinned file cannot be read: its size or modification time is not what it was when
// pinned (truncated, grown, written in place), or it ends before the size it claims (files of
// the kernel's, which claim a page and hold a few bytes).
inline constexpr const char* kPinnedFileChanged = "the file was replaced since it was dropped";
inline constexpr const char* kPinnedFileShort = "the file holds fewer bytes than its size";
// A read that starts past the end: a caller's fault, not the file's.
inline constexpr const char* kOffsetPastEnd = "the offset is past the end of the dropped file";

// Opens the regular file that `path` names, following links as the user's choice of it did.
// Anything else is refused before it is opened, so no device is opened.
Result<PinnedFile> pinRegularFile(const std::string& path);

// Up to maxBytes of the pinned file from offset, never past the size it had when pinned, so
// that the pieces of one file add up to what the page was told; refused with
// kPinnedFileChanged when the file changed before or during the read, so that no piece is torn.
Result<std::vector<std::uint8_t>> readPinnedRange(const PinnedFile& file, std::uint64_t offset,
                                                  std::size_t maxBytes);

}  // namespace vorn
