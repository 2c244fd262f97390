#pragma once

#include <optional>
#include <string_view>

namespace vorn {

// The text of a configuration file compiled into the host ("product.json", "window.json" …).
std::optional<std::string_view> configText(std::string_view name);

}  // namespace vorn
