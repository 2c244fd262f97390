#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "services/bridge.h"
#include "services/file_scope.h"
#include "services/file_write.h"

namespace vorn {

// What the dialog, file, opener and process commands need from the desktop. The shell gives
// the GTK one; tests give fakes. Every dialog answers through its callback on the main thread.
class DesktopPort {
 public:
  using PathDone = std::function<void(std::optional<std::string>)>;

  virtual ~DesktopPort() = default;
  virtual void chooseSavePath(const std::string& defaultPath, PathDone done) = 0;
  virtual void chooseFolder(const std::string& title, const std::string& defaultPath,
                            PathDone done) = 0;
  virtual void askYesNo(const std::string& title, const std::string& message,
                        const std::string& yes, const std::string& no,
                        std::function<void(std::string)> done) = 0;
  // Writes may take a while (they sync to disk): the result comes through `done`.
  virtual void writeFile(std::string path, std::vector<std::uint8_t> bytes,
                         std::function<void(SaveStatus)> done) = 0;
  virtual void openUri(const std::string& uri) = 0;
  // Shows the files in the file manager; `done` runs once all of them were handed over.
  virtual void reveal(std::vector<std::string> paths, std::function<void()> done) = 0;
  // Replaces the process with a new start of the program; returns only on failure, with why.
  virtual std::string relaunch() = 0;
};

// A path a dialog chose goes to the page as JSON text. One that is not UTF-8 (a folder named
// in another encoding) cannot be passed on unchanged, and a changed path would name another
// file, so the choice is refused with this text. Nothing for a usable path.
std::optional<std::string> unusablePathRefusal(const std::string& path);

// "plugin:dialog|save", "plugin:dialog|open", "plugin:dialog|message".
void registerDialogCommands(Bridge& bridge, DesktopPort& port, FileScope& scope);
// "plugin:fs|write_file" (raw bytes, "path" header), "plugin:fs|exists".
void registerFileSystemCommands(Bridge& bridge, DesktopPort& port, FileScope& scope);
// "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir".
void registerOpenerCommands(Bridge& bridge, DesktopPort& port);
// "plugin:process|restart".
void registerProcessCommands(Bridge& bridge, DesktopPort& port);
// "plugin:app|version".
void registerAppInfoCommands(Bridge& bridge, std::string version);

}  // namespace vorn
