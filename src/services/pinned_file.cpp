#include "services/pinned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

Result<std::vector<std::uint8_t>> readPinnedFile(const PinnedFile& pinned) {
  using R = Result<std::vector<std::uint8_t>>;
  // The resolved path holds no link, so a link found at its end now is a replacement. The open
  // does not block, so a pipe put in the file's place cannot hang the reader.
  Descriptor file{::open(pinned.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return R::failure(errno == ELOOP ? kPinnedFileChanged : std::strerror(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return R::failure(std::strerror(errno));
  if (!S_ISREG(info.st_mode) || info.st_dev != pinned.device || info.st_ino != pinned.inode) {
    return R::failure(kPinnedFileChanged);
  }
  // Read straight into the answer; one byte more than the size shows that the file grew.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(file.fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return R::failure(std::strerror(errno));
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return R::success(std::move(bytes));
}

}  // namespace vorn
