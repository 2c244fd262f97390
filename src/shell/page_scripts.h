#pragma once

#include <string>
#include <vector>

#include "common/system_face.h"

namespace vorn {

// The script put into every page at document start: the bridge object, the OS facts and
// the opener's link-click handler. `osInfoJson` is the JSON object of the OS facts,
// `servicesJson` the online services' addresses and key from the build settings.
std::string pageStartScript(const std::string& osInfoJson, const std::string& servicesJson);

// Added to the start script where the desktop lacks its interface face: marks the document
// before its first style, so that the style sheet names the plain sans-serif face at once
// instead of letting the web view refuse fontconfig's stand-in for every weight and size.
std::string missingSystemFaceScript();

// Added to the start script where the host serves the interface face's files: the program's
// page registers them under one family, starts loading the ones its first view draws with and
// marks the document, so that the style sheet names that family first. Empty without faces.
std::string servedFaceScript(const std::vector<ServedFace>& faces);

}  // namespace vorn
