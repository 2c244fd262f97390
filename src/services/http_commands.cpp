#include "services/http_commands.h"

#include "common/percent.h"

namespace vorn {

void registerHttpCommands(Bridge& bridge, HttpService& http) {
  HttpService* h = &http;
  bridge.addService("plugin:http|fetch", [h](BridgeCall& call, const CommandDecision&,
                                             Reply reply) {
    nlohmann::json config;
    std::vector<std::uint8_t> body;
    if (call.raw) {
      const auto it = call.headers.find("client-config");
      if (it == call.headers.end()) {
        return reply(BridgeAnswer::reject(invalidArgs(call, "clientConfig", "missing")));
      }
      config = nlohmann::json::parse(percentDecode(it->second), nullptr, false);
      body = std::move(call.body);
    } else if (call.args.contains("clientConfig")) {
      config = call.args.at("clientConfig");
    }
    if (!config.is_object()) {
      return reply(BridgeAnswer::reject(invalidArgs(call, "clientConfig", "expected an object")));
    }
    auto request = httpRequestFromJson(config, std::move(body));
    if (!request) return reply(BridgeAnswer::reject(request.error()));
    auto id = h->create(std::move(request).value());
    if (!id) return reply(BridgeAnswer::reject(id.error()));
    reply(BridgeAnswer::ofJson(id.value()));
  });

  bridge.addService("plugin:http|fetch_send",
                    [h](const BridgeCall& call, const CommandDecision&, Reply reply) {
                      std::string error;
                      const auto rid = idArg(call, "rid", error);
                      if (!rid) return reply(BridgeAnswer::reject(error));
                      h->send(*rid, [reply](Result<HttpResponseHead> head) {
                        if (!head) return reply(BridgeAnswer::reject(head.error()));
                        reply(BridgeAnswer::ofJson(httpResponseHeadToJson(head.value())));
                      });
                    });

  bridge.addService("plugin:http|fetch_read_body",
                    [h](const BridgeCall& call, const CommandDecision&, Reply reply) {
                      std::string error;
                      const auto rid = idArg(call, "rid", error);
                      if (!rid) return reply(BridgeAnswer::reject(error));
                      h->readBody(*rid, [reply](Result<std::vector<std::uint8_t>> chunk) {
                        if (!chunk) return reply(BridgeAnswer::reject(chunk.error()));
                        reply(BridgeAnswer::ofBytes(std::move(chunk).value()));
                      });
                    });

  bridge.addService("plugin:http|fetch_cancel",
                    [h](const BridgeCall& call, const CommandDecision&, Reply reply) {
                      std::string error;
                      const auto rid = idArg(call, "rid", error);
                      if (!rid) return reply(BridgeAnswer::reject(error));
                      h->cancelRequest(*rid);
                      reply(BridgeAnswer::ofJson(nullptr));
                    });

  bridge.addService("plugin:http|fetch_cancel_body",
                    [h](const BridgeCall& call, const CommandDecision&, Reply reply) {
                      std::string error;
                      const auto rid = idArg(call, "rid", error);
                      if (!rid) return reply(BridgeAnswer::reject(error));
                      h->cancelBody(*rid);
                      reply(BridgeAnswer::ofJson(nullptr));
                    });
}

}  // namespace vorn
