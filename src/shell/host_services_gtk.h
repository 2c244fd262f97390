#pragma once

#include <gtk/gtk.h>

#include <string>

#include "context/application_context.h"
#include "services/bridge.h"
#include "services/file_scope.h"

namespace vorn {

// Where the services that need the desktop act: the main window (dialog parent), the file
// scope the dialogs grow, and the test build's scripted stand-ins.
struct DesktopServices {
  const ApplicationContext* context = nullptr;
  GtkWindow* window = nullptr;
  FileScope fileScope;
};

// Dialogs, file writes, the opener, the application version and relaunch.
void registerDesktopServices(Bridge& bridge, DesktopServices& services);

}  // namespace vorn
