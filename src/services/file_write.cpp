#include "services/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "services/pending_saves.h"
#include "services/temporary_files.h"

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

std::optional<std::string> temporaryName() { return randomName(kSaveTemporaryPrefix); }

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
                       const WriteSome& writeSome, bool unnamedTemporary,
                       const std::string& pendingNotes) {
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
        const PendingSave note(pendingNotes, dirPath, *candidate);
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
  // The note goes after the file (declared first): it names the file as long as it exists.
  std::optional<PendingSave> note;
  std::optional<TemporaryFile> temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    std::optional<std::string> candidate = temporaryName();
    if (!candidate) return openFailure(path, errno);
    note.reset();
    note.emplace(pendingNotes, dirPath, *candidate);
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
