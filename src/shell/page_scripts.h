#pragma once

#include <string>

namespace vorn {

// The script put into every page at document start: the bridge object, the OS facts and
// the opener's link-click handler. `osInfoJson` is the JSON object of the OS facts,
// `servicesJson` the online services' addresses and key from the build settings.
std::string pageStartScript(const std::string& osInfoJson, const std::string& servicesJson);

}  // namespace vorn
