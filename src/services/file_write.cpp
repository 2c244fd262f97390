#include "services/file_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace vorn {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // The result of close(2), which reports late write errors on some file systems.
  int close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_;
};

SaveStatus openFailure(const std::string& path, int error) {
  return SaveStatus::failure(saveFailureOf(error),
                             "failed to open file at path: " + path + ": " + std::strerror(error));
}

SaveStatus writeFailure(const std::string& path, int error) {
  return SaveStatus::failure(saveFailureOf(error),
                             "failed to write file at path: " + path + ": " + std::strerror(error));
}

// A name no other program can guess in advance, so nobody can place a link there first (the
// file is created exclusively anyway). Hidden, so a folder view does not flash it.
std::optional<std::string> temporaryName() {
  std::array<unsigned char, 8> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".vorn-save-";
  for (const unsigned char b : random) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name;
}

// Named temporary files that exist for the moment, which a signal that ends the program from
// outside (SIGTERM, SIGINT, SIGHUP) removes on its way: fixed slots, as a signal handler may
// neither lock nor allocate.
constexpr std::size_t kTemporarySlots = 32;
constexpr std::size_t kNameCapacity = 32;
struct TemporarySlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 names a file
  int dir = -1;
  std::array<char, kNameCapacity> name{};
};
std::array<TemporarySlot, kTemporarySlots> temporarySlots;

constexpr std::array<int, 3> kEndingSignals = {SIGTERM, SIGINT, SIGHUP};
std::array<struct sigaction, kEndingSignals.size()> previousActions{};

extern "C" void removeTemporariesAndGoOn(int signal, siginfo_t* info, void* context) {
  for (TemporarySlot& slot : temporarySlots) {
    if (slot.state.load() == 2) ::unlinkat(slot.dir, slot.name.data(), 0);
  }
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] != signal) continue;
    const struct sigaction& before = previousActions[i];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(signal);
    } else {
      // The default action, once this handler returns and the signal is no longer blocked.
      ::sigaction(signal, &before, nullptr);
      ::raise(signal);
    }
  }
}

void installTemporaryRemoval() {
  static const bool installed = [] {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      struct sigaction action {};
      action.sa_sigaction = removeTemporariesAndGoOn;
      action.sa_flags = SA_SIGINFO | SA_RESTART;
      ::sigemptyset(&action.sa_mask);
      if (::sigaction(kEndingSignals[i], nullptr, &previousActions[i]) != 0) continue;
      // A signal the program was told to ignore (nohup) stays ignored.
      if ((previousActions[i].sa_flags & SA_SIGINFO) == 0 &&
          previousActions[i].sa_handler == SIG_IGN) {
        continue;
      }
      ::sigaction(kEndingSignals[i], &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// Deletes the named temporary file unless it was renamed into place, and keeps it in a slot
// meanwhile, so that a signal that ends the program removes it too.
class TemporaryFile {
 public:
  TemporaryFile(int dir, std::string name) : dir_(dir), name_(std::move(name)) {
    installTemporaryRemoval();
    if (name_.size() >= kNameCapacity) return;
    for (TemporarySlot& slot : temporarySlots) {
      int expected = 0;
      if (!slot.state.compare_exchange_strong(expected, 1)) continue;
      slot.dir = dir_;
      std::snprintf(slot.name.data(), slot.name.size(), "%s", name_.c_str());
      slot.state.store(2);
      slot_ = &slot;
      break;
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!kept_) ::unlinkat(dir_, name_.c_str(), 0);
    if (slot_ != nullptr) slot_->state.store(0);
  }
  const std::string& name() const { return name_; }
  void keep() { kept_ = true; }

 private:
  int dir_;
  std::string name_;
  bool kept_ = false;
  TemporarySlot* slot_ = nullptr;
};

SaveStatus writeAll(int fd, std::span<const std::uint8_t> bytes, const WriteSome& writeSome,
                    const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t rest = bytes.size() - done;
    const ssize_t n = writeSome ? writeSome(fd, bytes.data() + done, rest)
                                : ::write(fd, bytes.data() + done, rest);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return writeFailure(path, n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return writeFailure(path, errno);
  return SaveStatus::success();
}

// Gives the unnamed file `fd` a name in the folder: through /proc, which needs no privilege,
// or by the descriptor itself, which needs CAP_DAC_READ_SEARCH.
bool linkUnnamed(int fd, int dir, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  return ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0;
}

}  // namespace

SaveFailure saveFailureOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return SaveFailure::ReadOnly;
    case ENOSPC:
    case EDQUOT:
      return SaveFailure::DiskFull;
    case ENOENT:
    case ENOTDIR:
      return SaveFailure::FolderGone;
    default:
      return SaveFailure::Other;
  }
}

std::string saveFailureCode(SaveFailure failure) {
  switch (failure) {
    case SaveFailure::ReadOnly:
      return "read_only";
    case SaveFailure::DiskFull:
      return "disk_full";
    case SaveFailure::FolderGone:
      return "folder_gone";
    case SaveFailure::Other:
      break;
  }
  return "";
}

SaveStatus replaceFile(const std::string& path, std::span<const std::uint8_t> bytes,
                       const WriteSome& writeSome, bool unnamedTemporary) {
  const std::size_t slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || slash == std::string::npos ||
      slash + 1 == path.size()) {
    return SaveStatus::failure(SaveFailure::Other,
                               "failed to open file at path: " + path + ": not a file path");
  }
  const std::string dirPath = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);

  // Every step below names the folder by this descriptor, so all of them act in one folder.
  Descriptor dir(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return openFailure(path, errno);

  mode_t mode = 0666;  // less the umask, as for any new file
  bool keepMode = false;
  struct stat existing {};
  if (::fstatat(dir.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return openFailure(path, EISDIR);
    if (S_ISREG(existing.st_mode)) {
      // Replacing the entry needs only the folder's permission; the file's own still counts.
      if (::faccessat(dir.get(), name.c_str(), W_OK, AT_EACCESS) != 0) {
        return openFailure(path, errno);
      }
      mode = existing.st_mode & 0777;
      keepMode = true;
    } else if (!S_ISLNK(existing.st_mode)) {
      return SaveStatus::failure(SaveFailure::Other,
                                 "failed to open file at path: " + path + ": not a regular file");
    }
  } else if (errno != ENOENT) {
    return openFailure(path, errno);
  }

  // The bytes go first to a file with no name, which the system drops by itself however the
  // program ends; only a whole, synced file gets a name, just before the rename.
  if (unnamedTemporary) {
    Descriptor file(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (file.valid()) {
      if (keepMode && ::fchmod(file.get(), mode) != 0) {
        return writeFailure(path, errno);
      }
      if (SaveStatus written = writeAll(file.get(), bytes, writeSome, path); !written) {
        return written;
      }
      for (int attempt = 0; attempt < 8; ++attempt) {
        std::optional<std::string> candidate = temporaryName();
        if (!candidate) return writeFailure(path, errno);
        if (!linkUnnamed(file.get(), dir.get(), *candidate)) {
          if (errno == EEXIST) continue;
          break;  // the named way below, from the start
        }
        TemporaryFile named(dir.get(), std::move(*candidate));
        if (file.close() != 0) return writeFailure(path, errno);
        if (::renameat(dir.get(), named.name().c_str(), dir.get(), name.c_str()) != 0) {
          return writeFailure(path, errno);
        }
        named.keep();
        if (::fsync(dir.get()) != 0) {
          return writeFailure(path, errno);
        }
        return SaveStatus::success();
      }
    }
  }

  // Where the file system has no unnamed files: a hidden named one, removed on failure and
  // when the program is told to end.
  std::optional<TemporaryFile> temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    std::optional<std::string> candidate = temporaryName();
    if (!candidate) return openFailure(path, errno);
    fd = ::openat(dir.get(), candidate->c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) temporary.emplace(dir.get(), std::move(*candidate));
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return openFailure(path, errno);
  Descriptor file(fd);
  if (keepMode && ::fchmod(file.get(), mode) != 0) {
    return writeFailure(path, errno);
  }
  if (SaveStatus written = writeAll(file.get(), bytes, writeSome, path); !written) return written;
  if (file.close() != 0) return writeFailure(path, errno);
  if (::renameat(dir.get(), temporary->name().c_str(), dir.get(), name.c_str()) != 0) {
    return writeFailure(path, errno);
  }
  temporary->keep();
  // The new entry survives a crash only once the folder is on disk too.
  if (::fsync(dir.get()) != 0) return writeFailure(path, errno);
  return SaveStatus::success();
}

}  // namespace vorn
