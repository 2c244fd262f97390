#pragma once

#include <string>
#include <vector>

namespace vorn {

// Starts the program: host services, application context, main window, event loop.
// Does not return; the process ends with status 0 on quit, 101 on a start failure.
[[noreturn]] void run();

// The executable that was started, recorded before anything else; relaunch and the
// updater use it.
const std::string& executablePath();

// The arguments the program was started with, its name first.
std::vector<std::string> commandLine();

}  // namespace vorn
