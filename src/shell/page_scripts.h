#pragma once

#include <string>

namespace vorn {

// The script put into every page at document start: the bridge object, the OS facts and
// the opener's link-click handler. `osInfoJson` is the JSON object of the OS facts.
std::string pageStartScript(const std::string& osInfoJson);

}  // namespace vorn
