/*
 * Decides which paths the page may use by bringing each to canonical form and looking it up among
 * the user's choices. Every choice is stored twice: canonical for the access check, and as the
 * dialog named it for recognising a folder that has since vanished and can no longer be resolved.
 * The mutex guards only the sets; file system calls are made without it.
 */
#include "services/file_scope.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

namespace vorn {
namespace {

std::string refusal(std::string_view path) {
  return "path not allowed on the configured scope: " + std::string(path);
}

// realpath allocates its result with malloc when given no buffer, so it must be released with
// free.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// realpath(3) with the result owned; nullopt when any component is missing or unreadable.
std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Expects an absolute path: "/a/b.txt" gives "/a", and "/b.txt" gives "/" rather than an empty
// string.
std::string parentOf(const std::string& canonical) {
  const std::size_t slash = canonical.rfind('/');
  return slash == 0 ? "/" : canonical.substr(0, slash);
}

}  // namespace

Result<std::string> canonicalFilePath(std::string_view path) {
  using R = Result<std::string>;
  // A NUL would cut the path short in the C calls below, so another path would be resolved than
  // the one given.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return R::failure("not an absolute path: " + std::string(path));
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view name = path.substr(slash + 1);
  // The last component is appended unresolved further down, so a ".." here would lead out of the
  // resolved directory.
  if (name.empty() || name == "." || name == "..") {
    return R::failure("not a file path: " + std::string(path));
  }
  const std::string full(path);
  struct stat info {};
  // lstat looks at the link itself. When it fails, as for a file not yet created, the path is
  // built from its directory instead.
  if (::lstat(full.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    // Writing follows the link, so the link's target is what must be in scope.
    std::optional<std::string> target = realPath(full);
    if (!target) return R::failure("dangling symlink: " + full);
    return R::success(std::move(*target));
  }
  const std::string parent = slash == 0 ? "/" : std::string(path.substr(0, slash));
  std::optional<std::string> directory = realPath(parent);
  if (!directory) return R::failure("no such directory: " + parent);
  // Only the root comes back from realpath with a trailing slash, and it must not get a second
  // one.
  if (directory->back() != '/') *directory += '/';
  return R::success(*directory + std::string(name));
}

Status FileScope::allowFile(std::string_view path) {
  Result<std::string> canonical = canonicalFilePath(path);
  if (!canonical) return Status::failure(canonical.error());
  const std::lock_guard lock(mutex_);
  files_.insert(std::move(canonical).value());
  chosenFiles_.emplace(path);
  return Status::success();
}

Status FileScope::allowFolderNonRecursive(std::string_view dir) {
  if (dir.empty() || dir.front() != '/' || dir.find('\0') != std::string_view::npos) {
    return Status::failure("not an absolute path: " + std::string(dir));
  }
  std::optional<std::string> canonical = realPath(std::string(dir));
  struct stat info {};
  if (!canonical || ::stat(canonical->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Status::failure("no such folder: " + std::string(dir));
  }
  const std::lock_guard lock(mutex_);
  folders_.insert(std::move(*canonical));
  // Trailing slashes are dropped so that a choice of "/a/b/" equals the parent "/a/b" cut from a
  // file path later; "/" itself stays.
  std::string named(dir);
  while (named.size() > 1 && named.back() == '/') named.pop_back();
  chosenFolders_.insert(std::move(named));
  return Status::success();
}

bool FileScope::folderGoneSinceChosen(std::string_view path) const {
  const std::size_t slash = path.rfind('/');
  if (path.empty() || path.front() != '/' || slash == std::string_view::npos) return false;
  const std::string parent = slash == 0 ? "/" : std::string(path.substr(0, slash));
  {
    const std::lock_guard lock(mutex_);
    // Compared as text, since the names can no longer be resolved once the folder is gone.
    if (!chosenFiles_.contains(path) && !chosenFolders_.contains(parent)) return false;
  }
  struct stat info {};
  // Other errors, such as a denied permission, do not show that the folder is gone. errno is read
  // only after stat has failed.
  return ::stat(parent.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

Result<std::string> FileScope::check(std::string_view path) const {
  Result<std::string> canonical = canonicalFilePath(path);
  // The detailed reason is replaced, so an unresolvable path and one outside the scope give the
  // same text.
  if (!canonical) return Result<std::string>::failure(refusal(path));
  const std::lock_guard lock(mutex_);
  // The parent must match exactly: with folder "/a" allowed, "/a/x" passes and "/a/b/x" does not.
  if (files_.contains(canonical.value()) || folders_.contains(parentOf(canonical.value()))) {
    return canonical;
  }
  return Result<std::string>::failure(refusal(path));
}

}  // namespace vorn
