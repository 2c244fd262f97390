#include "services/pinned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vorn {
namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<PinnedFile> pinRegularFile(const std::string& path) {
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  struct stat info {};
  if (!resolved || ::lstat(resolved.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  PinnedFile file;
  file.path = resolved.get();
  file.device = info.st_dev;
  file.inode = info.st_ino;
  file.size = static_cast<std::uint64_t>(info.st_size);
  file.lastModifiedMs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 +
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec / 1000000);
  return file;
}

Result<std::vector<std::uint8_t>> readPinnedRange(const PinnedFile& pinned, std::uint64_t offset,
                                                  std::size_t maxBytes) {
  using R = Result<std::vector<std::uint8_t>>;
  if (offset > pinned.size) return R::failure("the offset is past the end of the dropped file");
  // The resolved path holds no link, so a link found at its end now is a replacement. The open
  // does not block, so a pipe put in the file's place cannot hang the reader.
  Descriptor file{::open(pinned.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return R::failure(errno == ELOOP ? kPinnedFileChanged : std::strerror(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return R::failure(std::strerror(errno));
  if (!S_ISREG(info.st_mode) || info.st_dev != pinned.device || info.st_ino != pinned.inode) {
    return R::failure(kPinnedFileChanged);
  }
  const std::uint64_t wanted = std::min<std::uint64_t>(maxBytes, pinned.size - offset);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
  std::size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t n = ::pread(file.fd, bytes.data() + used, bytes.size() - used,
                              static_cast<off_t>(offset + used));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return R::failure(std::strerror(errno));
    if (n == 0) return R::failure(kPinnedFileShrank);
    used += static_cast<std::size_t>(n);
  }
  return R::success(std::move(bytes));
}

}  // namespace vorn
