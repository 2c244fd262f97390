/*
 * Ties later reads to the file that was opened, not to its path. pinRegularFile records size and
 * modification time from the open descriptor, and readPinnedRange compares them with a fresh fstat
 * before and after copying bytes. A mismatch at either point discards the whole piece.
 */
#include "services/pinned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorn {
namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

// Device and inode are not compared: the descriptor already fixes which file is read, so just its
// content can differ.
bool unchanged(const PinnedFile& pinned, const struct stat& info) {
  return static_cast<std::uint64_t>(info.st_size) == pinned.size &&
         nanoseconds(info.st_mtim) == pinned.modifiedNs;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Result<PinnedFile> pinRegularFile(const std::string& path) {
  using R = Result<PinnedFile>;
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return R::failure(std::strerror(errno));
  if (!S_ISREG(named.st_mode)) return R::failure(kNotARegularFile);
  // Non-blocking and without a controlling terminal, in case a pipe or a terminal took the
  // name since the check above; what was opened is checked again below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return R::failure(std::strerror(errno));
  // From here the shared holder owns the descriptor, so the failure returns below close it.
  auto descriptor = std::make_shared<const FileDescriptor>(fd);
  struct stat info {};
  // The recorded facts come from the opened file, which may differ from the one stat saw under the
  // name.
  if (::fstat(fd, &info) != 0) return R::failure(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return R::failure(kNotARegularFile);
  PinnedFile file;
  file.descriptor = std::move(descriptor);
  file.device = info.st_dev;
  file.inode = info.st_ino;
  file.size = static_cast<std::uint64_t>(info.st_size);
  file.modifiedNs = nanoseconds(info.st_mtim);
  // Whole milliseconds, so 1999999 ns becomes 1; comparisons use the full nanosecond value.
  file.lastModifiedMs = file.modifiedNs / 1000000;
  return R::success(std::move(file));
}

Result<std::vector<std::uint8_t>> readPinnedRange(const PinnedFile& pinned, std::uint64_t offset,
                                                  std::size_t maxBytes) {
  using R = Result<std::vector<std::uint8_t>>;
  if (!pinned.descriptor) return R::failure("the file is not open");
  // An offset equal to the size passes and yields an empty success. Refusing larger ones also
  // keeps the unsigned subtraction below from wrapping.
  if (offset > pinned.size) return R::failure(kOffsetPastEnd);
  const int fd = pinned.descriptor->get();
  struct stat info {};
  if (::fstat(fd, &info) != 0) return R::failure(std::strerror(errno));
  if (!unchanged(pinned, info)) return R::failure(kPinnedFileChanged);
  // With size 100, offset 90 and maxBytes 64, this is 10.
  const std::uint64_t wanted = std::min<std::uint64_t>(maxBytes, pinned.size - offset);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
  std::size_t used = 0;
  // pread may return less than asked, so the loop continues from what it has; it leaves the
  // descriptor's file position alone, which holders share.
  while (used < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + used, bytes.size() - used, static_cast<off_t>(offset + used));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return R::failure(std::strerror(errno));
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  // Checked again after the read: a write during it would have torn the piece.
  if (::fstat(fd, &info) != 0) return R::failure(std::strerror(errno));
  // Tested before the short count, so a file truncated during the read is reported as changed, not
  // as short.
  if (!unchanged(pinned, info)) return R::failure(kPinnedFileChanged);
  if (used < bytes.size()) return R::failure(kPinnedFileShort);
  return R::success(std::move(bytes));
}

}  // namespace vorn
