#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace vorn {

// The native dialogs and the system opener. Every dialog is asynchronous: the event loop
// runs while it is open and the callback fires once when it closes.
class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  virtual void chooseSavePath(GtkWindow* parent, const std::string& defaultPath,
                              std::function<void(std::optional<std::string>)> done) = 0;
  virtual void chooseFolder(GtkWindow* parent, const std::string& title,
                            const std::string& defaultPath,
                            std::function<void(std::optional<std::string>)> done) = 0;
  virtual void askYesNo(GtkWindow* parent, const std::string& title, const std::string& message,
                        const std::string& yes, const std::string& no,
                        std::function<void(std::string)> done) = 0;
  virtual void openUri(const std::string& uri) = 0;
  // True when the provider took care of showing the file itself.
  virtual bool reveal(const std::string& /*path*/) { return false; }
  // Test builds: the file that a print request goes to instead of the print dialog.
  virtual std::optional<std::string> scriptedPrintFile() { return std::nullopt; }
};

// The provider of this process: the GTK one, or in test builds the scripted one when the
// tests asked for it.
DialogProvider& dialogProvider();

}  // namespace vorn
