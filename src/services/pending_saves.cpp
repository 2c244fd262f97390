/*
 * Keeps a locked note on disk for as long as a PendingSave lives, and clears up after saves whose
 * notes are no longer locked. The note and the temporary file share one name in different folders,
 * and the note's text is the temporary file's full path. The constructor creates, locks and fills
 * the note, and the open descriptor carries the lock until the destructor. removeStaleSaves reads
 * the path back and deletes the file only if its last component equals the note's name.
 */
#include "services/pending_saves.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "services/unlocked_files.h"

namespace vorn {
namespace {

constexpr std::size_t kRandomDigits = 16;

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying it could loop forever.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The note's text: the temporary file's path, no longer than any path can be.
std::string noteText(int fd) {
  std::array<char, 4097> buffer{};
  std::size_t used = 0;
  while (used < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  // A full buffer means more than 4096 bytes; the empty text returned is then refused by
  // removeNamedTemporary.
  if (used == buffer.size()) return {};
  return {buffer.data(), used};
}

// Removes the file `path` names when it is a regular file with the note's own name.
bool removeNamedTemporary(const std::string& path, const std::string& noteName) {
  const std::size_t slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || slash == std::string::npos ||
      path.substr(slash + 1) != noteName) {
    return false;
  }
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  struct stat info {};
  // The check and the removal both go through the one open folder, and a symbolic link fails
  // S_ISREG because it is not followed.
  const bool removed = ::fstatat(dir, noteName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(info.st_mode) && ::unlinkat(dir, noteName.c_str(), 0) == 0;
  ::close(dir);
  return removed;
}

}  // namespace

bool isSaveTemporaryName(const std::string& name) {
  const std::string_view prefix = kSaveTemporaryPrefix;
  // The prefix has 11 characters, so a valid name has exactly 27.
  if (name.size() != prefix.size() + kRandomDigits || !name.starts_with(prefix)) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

PendingSave::PendingSave(const std::string& notesFolder, const std::string& folder,
                         const std::string& name) {
  if (notesFolder.empty() || !isSaveTemporaryName(name)) return;
  const std::string note = notesFolder + "/" + name;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(note.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Locked before its text is written: an unlocked note is one whose save has ended.
    if (!lockNewFile(fd)) {
      ::close(fd);
      // One more try; O_EXCL lets it succeed only if the name is free again.
      continue;
    }
    // For the root folder this gives "/name" rather than "//name".
    if (!writeAll(fd, (folder == "/" ? "" : folder) + "/" + name)) {
      ::unlink(note.c_str());
      ::close(fd);
      return;
    }
    note_ = note;
    fd_ = fd;
    return;
  }
}

PendingSave::~PendingSave() {
  // The note is unlinked before the close, so it never stands unlocked under its name.
  if (fd_ < 0) return;
  ::unlink(note_.c_str());
  ::close(fd_);
}

std::size_t removeStaleSaves(const std::string& notesFolder) {
  // A running save holds its note locked; only the note that was locked is removed.
  const auto isNote = [](std::string_view name) { return isSaveTemporaryName(std::string(name)); };
  return takeUnlockedFiles(notesFolder, isNote, [](int dir, const char* name, int note) {
    // The temporary goes before its note: if the run ends between the two, the note is still there
    // for the next start. The note goes even when no file was removed.
    const bool removed = removeNamedTemporary(noteText(note), name);
    ::unlinkat(dir, name, 0);
    return removed;
  });
}

}  // namespace vorn
