#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "context/application_context.h"
#include "services/bridge.h"
#include "shell/host_services_gtk.h"
#include "shell/updater_service.h"

namespace vorn {

// What a host service gets when it registers: the context, the bridge, the desktop pieces it
// may share with other services, a place to keep what must live as long as the event loop, and
// what to run when the page is replaced.
struct ServiceSetup {
  const ApplicationContext& context;
  Bridge& bridge;
  DesktopServices& desktop;
  EmitEvent emit;
  std::vector<std::shared_ptr<void>> keep;
  std::vector<std::function<void()>> onPageReplaced;
};

// The main frame has committed a new page (a reload or a navigation): what the old page started
// is dropped.
void notifyPageReplaced(ServiceSetup& setup);
// After the event loop: stops the services' workers and joins them, last registered first, so
// that nothing runs on another thread while the process tears down.
void stopHostServices(ServiceSetup& setup);

void registerHttpService(ServiceSetup& setup);
void registerOpenerService(ServiceSetup& setup);
void registerOsInfoService(ServiceSetup& setup);
void registerDialogService(ServiceSetup& setup);
void registerFileSystemService(ServiceSetup& setup);
void registerUpdaterService(ServiceSetup& setup, UpdaterLimits limits = {});
void registerProcessService(ServiceSetup& setup);

}  // namespace vorn
