#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "context/application_context.h"
#include "services/bridge.h"

namespace vorn {

// Delivers one event of an ordered page channel.
using EmitEvent = std::function<void(const std::string& channel, const nlohmann::json& payload)>;

// check_update and apply_update: the manifest at the configured endpoint, the download with
// progress events, the signature check, and the install over the running executable.
void registerUpdaterService(Bridge& bridge, const ApplicationContext& context, EmitEvent emit);

}  // namespace vorn
