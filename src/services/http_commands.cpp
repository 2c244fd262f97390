/*
 * Connects the page's HTTP commands to HttpService: fetch builds a request and answers with its
 * id, fetch_send starts it and answers with the response head, and fetch_read_body hands out the
 * body piece by piece. The head carries a second id, which the body commands expect in place of
 * the first. Arguments are unpacked here, while the service validates the request and carries it
 * out.
 */
#include "services/http_commands.h"

#include "common/percent.h"

namespace vorn {

void registerHttpCommands(Bridge& bridge, HttpService& http) {
  // The handlers copy this pointer and own nothing, so the service has to outlive the bridge's use
  // of them.
  HttpService* h = &http;
  bridge.addService(
      "plugin:http|fetch",
      [h](BridgeCall& call, const CommandDecision&, Reply reply) {
        // Declared outside the branch because config may point into it until the request is built.
        nlohmann::json fromHeader;
        const nlohmann::json* config = nullptr;
        std::vector<std::uint8_t> body;
        if (call.raw) {
          const auto it = call.headers.find("client-config");
          if (it == call.headers.end()) {
            return reply(BridgeAnswer::reject(invalidArgs(call, "clientConfig", "missing")));
          }
          auto parsed = parseArgsJson(percentDecode(it->second));
          if (!parsed) {
            return reply(BridgeAnswer::reject(invalidArgs(call, "clientConfig", parsed.error())));
          }
          fromHeader = std::move(parsed).value();
          config = &fromHeader;
          body = std::move(call.body);
        } else {
          config = Args(call).optional("clientConfig");
        }
        if (config == nullptr || !config->is_object()) {
          return reply(
              BridgeAnswer::reject(invalidArgs(call, "clientConfig", "expected an object")));
        }
        // The body is empty here unless the call was raw, so a configuration given as an argument
        // makes a request without one.
        auto request = httpRequestFromJson(*config, std::move(body));
        if (!request) return reply(BridgeAnswer::reject(request.error()));
        auto id = h->create(std::move(request).value());
        if (!id) return reply(BridgeAnswer::reject(id.error()));
        reply(BridgeAnswer::ofJson(id.value()));
      },
      kHttpRequestBodyMaxBytes);

  bridge.addService("plugin:http|fetch_send",
                    [h](const BridgeCall& call, const CommandDecision&, Reply reply) {
                      const std::uint64_t rid = Args(call).id("rid");
                      // The callback keeps its own copy of reply, because the head may arrive long
                      // after this handler has returned.
                      h->send(rid, [reply](Result<HttpResponseHead> head) {
                        if (!head) return reply(BridgeAnswer::reject(head.error()));
                        reply(BridgeAnswer::ofJson(httpResponseHeadToJson(head.value())));
                      });
                    });

  bridge.addService("plugin:http|fetch_read_body",
                    [h](const BridgeCall& call, const CommandDecision&, Reply reply) {
                      const std::uint64_t rid = Args(call).id("rid");
                      h->readBody(rid, [reply](Result<std::vector<std::uint8_t>> chunk) {
                        if (!chunk) return reply(BridgeAnswer::reject(chunk.error()));
                        reply(BridgeAnswer::ofBytes(std::move(chunk).value()));
                      });
                    });

  bridge.addService("plugin:http|fetch_cancel",
                    [h](const BridgeCall& call, const CommandDecision&, Reply reply) {
                      const std::uint64_t rid = Args(call).id("rid");
                      h->cancelRequest(rid);
                      // Answers without waiting for the worker; a fetch_send still pending for
                      // this id gets its own rejection.
                      reply(BridgeAnswer::ofJson(nullptr));
                    });

  bridge.addService("plugin:http|fetch_cancel_body",
                    [h](const BridgeCall& call, const CommandDecision&, Reply reply) {
                      // This rid is the one from the response head, not the one fetch returned.
                      const std::uint64_t rid = Args(call).id("rid");
                      h->cancelBody(rid);
                      reply(BridgeAnswer::ofJson(nullptr));
                    });
}

}  // namespace vorn
