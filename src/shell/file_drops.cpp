#include "shell/file_drops.h"

namespace vorn {

void installFileDrops(WebKitWebView* /*view*/, Bridge& /*bridge*/) {}

std::string fileDropScript() { return {}; }

}  // namespace vorn
