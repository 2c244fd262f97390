#pragma once

#include <memory>
#include <vector>

#include "context/application_context.h"
#include "services/bridge.h"
#include "shell/host_services_gtk.h"
#include "shell/updater_service.h"

namespace vorn {

// What a host service gets when it registers: the context, the bridge, the desktop pieces it
// may share with other services, and a place to keep what must live as long as the process.
struct ServiceSetup {
  const ApplicationContext& context;
  Bridge& bridge;
  DesktopServices& desktop;
  EmitEvent emit;
  std::vector<std::shared_ptr<void>> keep;
};

void registerHttpService(ServiceSetup& setup);
void registerOpenerService(ServiceSetup& setup);
void registerOsInfoService(ServiceSetup& setup);
void registerDialogService(ServiceSetup& setup);
void registerFileSystemService(ServiceSetup& setup);
void registerUpdaterService(ServiceSetup& setup);
void registerProcessService(ServiceSetup& setup);

}  // namespace vorn
