#pragma once

#include "common/system_face.h"

namespace vorn {

// Asks fontconfig for "system-ui" in the regular upright style, as the web view's font cache
// asks for it. Reads the font configuration, so it may take tens of milliseconds cold.
SystemFaceMatch probeSystemFace();

}  // namespace vorn
