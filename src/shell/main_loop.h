#pragma once

#include <functional>

namespace vorn {

// Runs the task on the main thread's event loop; safe to call from any thread.
void postToMainLoop(std::function<void()> task);

}  // namespace vorn
