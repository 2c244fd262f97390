#include "shell/updater_service.h"

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "lib/run.h"
#include "services/download.h"
#include "services/updater_logic.h"
#include "shell/main_loop.h"

namespace vorn {
namespace {

struct UpdaterState {
  const ApplicationContext* context = nullptr;
  EmitEvent emit;
  std::map<std::uint64_t, UpdateInfo> offered;
  std::uint64_t nextId = 1;
  bool installing = false;
};

std::string manifestUrl(const ApplicationContext& context) {
  return context.updater.endpoints.empty() ? std::string() : context.updater.endpoints.front();
}

}  // namespace

void registerUpdaterService(Bridge& bridge, const ApplicationContext& context, EmitEvent emit) {
  auto state = std::make_shared<UpdaterState>();
  state->context = &context;
  state->emit = std::move(emit);

  bridge.addService(
      "plugin:updater|check", [state](const BridgeCall&, const CommandDecision&, Reply reply) {
        const std::string url = manifestUrl(*state->context);
        const std::string ca = state->context->extraCaFile;
        const std::string current = state->context->product.version;
        // The fetch blocks, so it runs on a thread of its own; the answer comes back on the loop.
        std::thread([state, url, ca, current, reply = std::move(reply)]() mutable {
          auto manifest = downloadHttps(url, ca, {}, std::size_t{1} << 20);
          // The reply holds the page's request; it moves to the main loop so that it is released
          // there, never on this thread.
          postToMainLoop(
              [state, manifest = std::move(manifest), current, reply = std::move(reply)]() mutable {
                if (!manifest)
                  return reply(BridgeAnswer::reject("update check failed: " + manifest.error()));
                const std::string text(manifest.value().begin(), manifest.value().end());
                auto update = checkManifest(text, current, kLinuxPlatformKey);
                if (!update)
                  return reply(BridgeAnswer::reject("update check failed: " + update.error()));
                if (!update.value()) return reply(BridgeAnswer::ofJson(nullptr));
                const std::uint64_t rid = state->nextId++;
                const UpdateInfo& info = *update.value();
                state->offered[rid] = info;
                reply(BridgeAnswer::ofJson(
                    {{"rid", rid},
                     {"currentVersion", current},
                     {"version", info.version},
                     {"date", info.date},
                     {"body", info.body},
                     {"rawJson", nlohmann::json::parse(info.rawJson, nullptr, false)}}));
              });
        }).detach();
      });

  bridge.addService("plugin:updater|download_and_install", [state](const BridgeCall& call,
                                                                   const CommandDecision&,
                                                                   Reply reply) {
    std::string error;
    const auto rid = idArg(call, "rid", error);
    if (!rid) return reply(BridgeAnswer::reject(error));
    const auto channel = stringArg(call, "onEvent", error);
    if (!channel) return reply(BridgeAnswer::reject(error));
    const auto it = state->offered.find(*rid);
    if (it == state->offered.end()) return reply(BridgeAnswer::reject("unknown update"));
    if (state->installing)
      return reply(BridgeAnswer::reject("an update is already being installed"));
    state->installing = true;
    const UpdateInfo info = it->second;
    const std::string ca = state->context->extraCaFile;
    const std::string pubkey = state->context->updater.pubkey;
    const std::string target = executablePath();
    std::thread([state, info, ca, pubkey, target, channel = *channel,
                 reply = std::move(reply)]() mutable {
      auto post = [state, channel](nlohmann::json event) {
        postToMainLoop([state, channel, event = std::move(event)] { state->emit(channel, event); });
      };
      DownloadHooks hooks;
      hooks.started = [post](std::optional<std::uint64_t> length) {
        post({{"event", "Started"},
              {"data",
               {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json(nullptr)}}}});
      };
      hooks.chunk = [post](std::size_t n) {
        post({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
      };
      auto package = downloadHttps(info.url, ca, hooks);
      Status installed = Status::failure("");
      if (package) {
        post({{"event", "Finished"}});
        // Nothing touches the installed file unless the whole package verifies.
        installed = installVerified(package.value(), info.signature, pubkey, target);
      }
      postToMainLoop(
          [state, package = std::move(package), installed, reply = std::move(reply)]() mutable {
            state->installing = false;
            if (!package)
              return reply(BridgeAnswer::reject("update download failed: " + package.error()));
            if (!installed) return reply(BridgeAnswer::reject(installed.error()));
            reply(BridgeAnswer::ofJson(nullptr));
          });
    }).detach();
  });
}

}  // namespace vorn
