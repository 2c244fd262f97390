#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vorn {

// The paths the page may write and test: only what the user picked in a dialog. Paths are
// compared in canonical form (symlinks of the directories resolved, "." and ".." applied), so
// "allowed/../elsewhere" and a symlink leading out of an allowed folder are refused. Entries are
// never removed. Thread-safe.
class FileScope {
 public:
  // A file chosen in a save or open dialog; it need not exist yet, its directory must.
  Status allowFile(std::string_view path);
  // A folder chosen in the folder dialog: the files directly inside it, not its subfolders.
  Status allowFolderNonRecursive(std::string_view dir);

  // The canonical path to operate on, or a refusal that names the path. Write to the returned
  // path, not the one asked for, so that the file checked is the file written.
  Result<std::string> check(std::string_view path) const;
  bool isAllowed(std::string_view path) const { return check(path).ok(); }
  // Whether the path is one a dialog chose (a chosen file, or a file directly in a chosen
  // folder, named as the dialog named it) whose folder no longer exists.
  bool folderGoneSinceChosen(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> files_;
  std::set<std::string, std::less<>> folders_;
  // The same choices as the dialog named them, before they were made canonical.
  std::set<std::string, std::less<>> chosenFiles_;
  std::set<std::string, std::less<>> chosenFolders_;
};

// The canonical form of a file path that may not exist yet: its directory resolved with
// realpath, its last component kept unless it is a symlink, which is followed. Fails for a
// relative path, one that names a directory by its form ("x/", "x/.", "x/.."), a missing
// directory, or a dangling symlink.
Result<std::string> canonicalFilePath(std::string_view path);

}  // namespace vorn
