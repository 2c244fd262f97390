/*
 * Moves a callable to the heap so that GLib can run it once on the default main context and then
 * free it.
 */
#include "shell/main_loop.h"

#include <glib.h>

#include "common/c_callback.h"

namespace vorn {

void postToMainLoop(std::function<void()> task) {
  using Task = std::function<void()>;
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        // Anything else would make GLib run the same task again.
        return G_SOURCE_REMOVE;
      },
      releaseToC(std::move(task)), [](gpointer data) { reclaimFromC<Task>(data); });
}

}  // namespace vorn
