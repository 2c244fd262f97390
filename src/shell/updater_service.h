#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "context/application_context.h"
#include "services/bridge.h"
#include "services/download.h"
#include "services/updater_logic.h"

namespace vorn {

// Delivers one event of an ordered page channel; `delivered` runs on the main loop once the page
// has handed the event to its listeners (or the page has gone).
using EmitEvent = std::function<void(const std::string& channel, const nlohmann::json& payload,
                                     std::function<void()> delivered)>;

struct UpdaterLimits {
  DownloadLimits manifest = [] {
    DownloadLimits l;
    l.total = std::chrono::seconds(60);
    l.maxBytes = kManifestMaxBytes;
    return l;
  }();
  // The package is the executable itself, about 40 MB; its whole download ends within the
  // total, however slowly the server sends.
  DownloadLimits package = [] {
    DownloadLimits l;
    l.total = std::chrono::minutes(30);
    l.maxBytes = std::size_t{256} << 20;
    return l;
  }();
};

// check_update and apply_update: the manifest at the configured endpoint, the download with
// progress events, the signature check, and the install over the running executable. Without a
// usable public key nothing is offered. The answer keeps the service's threads: dropping it
// stops every download and joins them.
std::shared_ptr<void> registerUpdaterService(Bridge& bridge, const ApplicationContext& context,
                                             EmitEvent emit, UpdaterLimits limits = {});

}  // namespace vorn
