#pragma once

#include "services/bridge.h"
#include "services/http_service.h"

namespace vorn {

// The page's HTTP commands. A request body travels as the call's raw bytes with the client
// configuration as percent-encoded JSON in the "client-config" header; without a body the
// configuration may come as the JSON argument `clientConfig`.
void registerHttpCommands(Bridge& bridge, HttpService& http);

}  // namespace vorn
