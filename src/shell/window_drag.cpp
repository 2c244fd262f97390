#include "shell/window_drag.h"

namespace vorn {
namespace {

// The latest press on the window, seen before the web view handles it.
struct Press {
  guint button = 0;
  gint rootX = 0;
  gint rootY = 0;
  bool held = false;
  bool moveArmed = false;  // the page asked to move the window with this press
};

Press& press() {
  static Press p;
  return p;
}

// As GTK's own title bar does, the move starts only once the pointer has travelled past the
// drag threshold: a press that does not move stays a click, so a double-click still reaches
// the page (a window manager that takes over the move would swallow the release).
gboolean onContentEvent(GtkWidget* widget, GdkEvent* event, gpointer window) {
  Press& p = press();
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      p = Press{event->button.button, static_cast<gint>(event->button.x_root),
                static_cast<gint>(event->button.y_root), true, false};
      break;
    case GDK_BUTTON_RELEASE:
      p.held = false;
      p.moveArmed = false;
      break;
    case GDK_MOTION_NOTIFY: {
      const auto x = static_cast<gint>(event->motion.x_root);
      const auto y = static_cast<gint>(event->motion.y_root);
      if (p.held && p.moveArmed && gtk_drag_check_threshold(widget, p.rootX, p.rootY, x, y)) {
        p.moveArmed = false;
        p.held = false;
        // From the press point, so the spot under the pointer stays under it.
        gtk_window_begin_move_drag(GTK_WINDOW(window), static_cast<gint>(p.button), p.rootX,
                                   p.rootY, event->motion.time);
      }
      break;
    }
    default:
      break;
  }
  return FALSE;
}

// Moves the window from regions marked data-drag-region. Only a press on the region itself
// counts: its buttons, fields, links and other children keep their own behaviour.
constexpr const char* kDragScript = R"js(
(() => {
  const host = window.__VORN_HOST__;
  if (!host || Object.prototype.hasOwnProperty.call(window, "__VORN_DRAG_REGIONS__")) return;
  Object.defineProperty(window, "__VORN_DRAG_REGIONS__", { value: true, enumerable: false });
  const onRegion = (event) =>
    event.button === 0 && event.target instanceof Element && event.target.hasAttribute("data-drag-region");
  window.addEventListener("mousedown", (event) => {
    if (onRegion(event)) host.invoke("plugin:window|start_dragging").catch(() => {});
  }, true);
  window.addEventListener("dblclick", (event) => {
    if (onRegion(event)) host.invoke("plugin:window|internal_toggle_maximize").catch(() => {});
  }, true);
})();
)js";

// The web view handles its presses itself, so they never reach the window: watch the
// window's content instead, before the view's own handlers run.
void watchContent(GtkWidget* content, GtkWindow* window) {
  g_signal_connect(content, "event", G_CALLBACK(onContentEvent), window);
}

}  // namespace

void installWindowDrag(GtkWindow* window, Bridge& bridge) {
  if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(window))) watchContent(content, window);
  g_signal_connect(window, "add", G_CALLBACK(+[](GtkContainer*, GtkWidget* content, gpointer w) {
                     watchContent(content, GTK_WINDOW(w));
                   }),
                   window);
  bridge.addService("plugin:window|start_dragging",
                    [](const BridgeCall&, const CommandDecision&, Reply reply) {
                      Press& p = press();
                      if (!p.held) {
                        reply(BridgeAnswer::reject("no mouse button is held on the window"));
                        return;
                      }
                      p.moveArmed = true;
                      reply(BridgeAnswer::ofJson(nullptr));
                    });
  bridge.addService("plugin:window|internal_toggle_maximize",
                    [window](const BridgeCall&, const CommandDecision&, Reply reply) {
                      if (gtk_window_is_maximized(window)) {
                        gtk_window_unmaximize(window);
                      } else {
                        gtk_window_maximize(window);
                      }
                      reply(BridgeAnswer::ofJson(nullptr));
                    });
}

std::string windowDragScript() { return kDragScript; }

}  // namespace vorn
