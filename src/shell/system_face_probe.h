#pragma once

#include <vector>

#include "common/system_face.h"

namespace vorn {

// Asks fontconfig for "system-ui" in the regular upright style, as the web view's font cache
// asks for it. Reads the font configuration, so it may take tens of milliseconds cold.
SystemFaceMatch probeSystemFace();

// The fonts of the family the interface is drawn in: the one `systemFace` matched where the
// desktop has its interface face (`installed`), else the one "sans-serif" gives.
std::vector<FaceFile> listInterfaceFamily(const SystemFaceMatch& systemFace, bool installed);

}  // namespace vorn
