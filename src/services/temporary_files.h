#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// `prefix` followed by 16 random hex digits: a name no other program can guess in advance, so
// nobody can place a link there first (the file is created exclusively anyway).
std::optional<std::string> randomName(std::string_view prefix);

// Gives the unnamed file `fd` (opened with O_TMPFILE) the name `name` in the folder `dir`:
// through /proc, which needs no privilege, or by the descriptor itself, which needs
// CAP_DAC_READ_SEARCH. False with errno set when neither works.
bool linkUnnamed(int fd, int dir, const std::string& name);

// A named temporary file in the folder `dir` (a descriptor that must stay open as long as this
// object): deleted when this object goes unless keep() was called, and meanwhile also when a
// signal that ends the program from outside (SIGTERM, SIGINT, SIGHUP) arrives. A program told
// to ignore one of them (nohup) still ignores it; a handler of its own still runs afterwards.
class TemporaryFile {
 public:
  TemporaryFile(int dir, std::string name);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();
  const std::string& name() const { return name_; }
  // The file was renamed into place (or is the caller's to remove): it is no longer removed.
  void keep();

 private:
  int dir_;
  std::string name_;
  bool kept_ = false;
  struct Slot* slot_ = nullptr;
};

}  // namespace vorn
