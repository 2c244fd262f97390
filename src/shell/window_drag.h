#pragma once

#include <gtk/gtk.h>

#include <string>

#include "services/bridge.h"

namespace vorn {

// Window dragging from page regions marked with the data-drag-region attribute: a primary
// press starts a move, a double-click toggles maximisation.
void installWindowDrag(GtkWindow* window, Bridge& bridge);

// The page-side part, put into every page after the bridge script.
std::string windowDragScript();

}  // namespace vorn
