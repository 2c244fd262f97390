#pragma once

#include <cstddef>
#include <string>

namespace vorn {

// What a save's named temporary file is called: this prefix and 16 lower-case hex digits.
inline constexpr const char* kSaveTemporaryPrefix = ".vorn-save-";
bool isSaveTemporaryName(const std::string& name);

// A note, in a folder of the program's own, that a save has a named temporary file in
// `folder`: written before the file gets its name and held locked until the save ends, when it
// is removed. A save ended by SIGKILL or a power cut leaves the note behind, unlocked, and the
// next start's removeStaleSaves finds its file without searching the disk. With no notes
// folder, or one that cannot be written, the save goes on without a note.
class PendingSave {
 public:
  PendingSave(const std::string& notesFolder, const std::string& folder, const std::string& name);
  PendingSave(const PendingSave&) = delete;
  PendingSave& operator=(const PendingSave&) = delete;
  ~PendingSave();
  bool noted() const { return fd_ >= 0; }

 private:
  std::string note_;
  int fd_ = -1;
};

// Removes the temporary files that saves of earlier runs left (each named by an unlocked note
// in `notesFolder`, its name exactly a save's), and their notes; a note that a running save
// holds is left alone, and nothing but a regular file is removed. Answers how many files went.
std::size_t removeStaleSaves(const std::string& notesFolder);

}  // namespace vorn
