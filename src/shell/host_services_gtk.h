#pragma once

#include <gtk/gtk.h>

#include <string>

#include "context/application_context.h"
#include "services/bridge.h"
#include "services/file_scope.h"

namespace vorn {

// What the desktop services share: the main window (the dialogs' parent) and the file scope
// that the dialogs grow and the file service honours.
struct DesktopServices {
  GtkWindow* window = nullptr;
  FileScope fileScope;
  // Where saves note their named temporary files (see PendingSave); empty for none.
  std::string pendingSaves;
};

// Hands a link to the system handler; mail links keep only their standard fields.
void openExternally(const std::string& uri);

void registerOpenerService(Bridge& bridge);
void registerDialogService(Bridge& bridge, DesktopServices& services);
void registerFileSystemService(Bridge& bridge, DesktopServices& services);
void registerProcessService(Bridge& bridge);
// The shell's own application information (the version).
void registerAppInfoService(Bridge& bridge, const ApplicationContext& context);

}  // namespace vorn
