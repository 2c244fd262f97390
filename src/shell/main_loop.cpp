#include "shell/main_loop.h"

#include <glib.h>

#include <memory>

namespace vorn {

void postToMainLoop(std::function<void()> task) {
  auto held = std::make_unique<std::function<void()>>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held.release(), [](gpointer data) {
        std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data));
      });
}

}  // namespace vorn
