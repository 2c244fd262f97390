#pragma once

#include <string>

namespace vorn {

// The script put into every page at document start: the bridge object, the OS facts and
// the opener's link-click handler. `osInfoJson` is the JSON object of the OS facts,
// `servicesJson` the online services' addresses and key from the build settings.
std::string pageStartScript(const std::string& osInfoJson, const std::string& servicesJson);

// Added to the start script where the desktop lacks its interface face: marks the document
// before its first style, so that the style sheet names the plain sans-serif face at once
// instead of letting the web view refuse fontconfig's stand-in for every weight and size.
std::string missingSystemFaceScript();

}  // namespace vorn
