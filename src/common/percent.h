#pragma once

#include <string>
#include <string_view>

namespace vorn {

// Decodes %XX escapes to bytes; anything that is not a complete escape stays as it is.
std::string percentDecode(std::string_view in);

}  // namespace vorn
