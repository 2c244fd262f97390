#pragma once

#include <string>

#include "context/application_context.h"
#include "shell/host_services.h"

namespace vorn {

// Chooses how the web view paints, before any thread starts (the web process inherits the
// environment): see paintOnCpu.
void choosePainting();

// Creates the event loop, the web view runtime and the main window, and runs the loop.
// Returns 0 when the user quit; otherwise the application could not be built and `error`
// says why. A main window that cannot be created ends the process with status 101.
int runWindowShell(const ApplicationContext& context, HostServices& services, std::string& error);

}  // namespace vorn
