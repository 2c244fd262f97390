#include "shell/window_drag.h"

namespace vorn {

void installWindowDrag(GtkWindow* /*window*/, Bridge& /*bridge*/) {}

std::string windowDragScript() { return {}; }

}  // namespace vorn
