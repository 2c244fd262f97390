/*
 * Sweeps a folder for files that can be locked, and locks new files against such a sweep. Both
 * sides check again once they have the lock, because a file can lose its name between being opened
 * and being locked.
 */
#include "services/unlocked_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn {

std::size_t takeUnlockedFiles(const std::string& folder,
                              const std::function<bool(std::string_view)>& wanted,
                              const UnlockedFileTaker& take) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  // closedir() also closes the descriptor it was given, so the listing gets a duplicate and `dir`
  // stays usable.
  DIR* listing = ::fdopendir(::dup(dir));
  std::size_t taken = 0;
  while (listing != nullptr) {
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    if (!wanted(entry->d_name)) continue;
    // O_NONBLOCK keeps a FIFO of a wanted name from holding up the open; O_NOFOLLOW makes a
    // symbolic link fail here.
    const int fd = ::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    // Locked by this call, and still the file of that name: no running process holds it.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
        take(dir, entry->d_name, fd)) {
      ++taken;
    }
    ::close(fd);
  }
  if (listing != nullptr) ::closedir(listing);
  ::close(dir);
  return taken;
}

bool lockNewFile(int fd) {
  struct stat info {};
  return ::flock(fd, LOCK_EX) == 0 && !(::fstat(fd, &info) == 0 && info.st_nlink == 0);
}

}  // namespace vorn
