#include "shell/updater_service.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "services/updater_logic.h"
#include "shell/main_loop.h"
#include "shell/run.h"

namespace vorn {
namespace {

// An install's answer waits until the page has every event sent before it.
struct PendingInstall {
  Reply reply;
  int undelivered = 0;
  std::optional<BridgeAnswer> answer;
};

// Touched on the main loop only.
struct UpdaterState {
  const ApplicationContext* context = nullptr;
  EmitEvent emit;
  UpdaterLimits limits;
  std::map<std::uint64_t, UpdateInfo> offered;
  std::uint64_t nextId = 1;
  bool installing = false;
  std::map<std::uint64_t, PendingInstall> installs;
  std::uint64_t nextInstall = 1;

  void settle(std::uint64_t id) {
    const auto it = installs.find(id);
    if (it == installs.end() || it->second.undelivered > 0 || !it->second.answer) return;
    Reply reply = std::move(it->second.reply);
    BridgeAnswer answer = std::move(*it->second.answer);
    installs.erase(it);
    reply(std::move(answer));
  }
};

// The threads that fetch and install. Started and joined on the main loop; joining raises the
// stop flag first, so that no download keeps the end waiting.
class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    stop_ = true;
    for (auto& worker : workers_) worker.thread.join();
  }

  void start(std::function<void(const std::atomic<bool>& stop)> job) {
    std::erase_if(workers_, [](Worker& worker) {
      if (!worker.done->load()) return false;
      worker.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, job = std::move(job), done] {
                          job(stop_);
                          done->store(true);
                        }),
                        done});
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::atomic<bool> stop_{false};
  std::vector<Worker> workers_;
};

std::string manifestUrl(const ApplicationContext& context) {
  return context.updater.endpoints.empty() ? std::string() : context.updater.endpoints.front();
}

}  // namespace

std::shared_ptr<void> registerUpdaterService(Bridge& bridge, const ApplicationContext& context,
                                             EmitEvent emit, UpdaterLimits updaterLimits) {
  auto state = std::make_shared<UpdaterState>();
  state->context = &context;
  state->emit = std::move(emit);
  state->limits = updaterLimits;
  auto workers = std::make_shared<Workers>();
  Workers* w = workers.get();
  // A run ended by SIGKILL or a power cut while it downloaded into a named package (on a file
  // system without unnamed files) left it behind; this one removes it.
  w->start([target = executablePath()](const std::atomic<bool>&) { removeStalePackages(target); });

  bridge.addService(
      "plugin:updater|check", [state, w](const BridgeCall&, const CommandDecision&, Reply reply) {
        const std::string url = manifestUrl(*state->context);
        // Nothing could be installed without a key to verify it, so nothing is offered.
        if (!updatesConfigured(url, state->context->updater.pubkey)) {
          return reply(BridgeAnswer::ofJson(nullptr));
        }
        const std::string ca = state->context->extraCaFile;
        const std::string current = state->context->product.version;
        DownloadLimits manifestLimits = state->limits.manifest;
        // The fetch blocks, so it runs on a thread of its own; the answer comes back on the loop.
        w->start([state, url, ca, current, manifestLimits,
                  reply = std::move(reply)](const std::atomic<bool>& stop) mutable {
          DownloadLimits limits = manifestLimits;
          limits.stop = &stop;
          auto manifest = downloadHttps(url, ca, {}, limits);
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
                reply(BridgeAnswer::ofJson({{"rid", rid},
                                            {"currentVersion", current},
                                            {"version", info.version},
                                            {"date", info.date},
                                            {"body", info.body},
                                            {"rawJson", info.manifest}}));
              });
        });
      });

  bridge.addService("plugin:updater|download_and_install", [state, w](const BridgeCall& call,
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
    const std::uint64_t install = state->nextInstall++;
    state->installs[install].reply = std::move(reply);
    const UpdateInfo info = it->second;
    const std::string ca = state->context->extraCaFile;
    const std::string pubkey = state->context->updater.pubkey;
    const std::string target = executablePath();
    const DownloadLimits packageLimits = state->limits.package;
    w->start([state, install, info, ca, pubkey, target, channel = *channel,
              packageLimits](const std::atomic<bool>& stop) {
      auto post = [state, install, channel](nlohmann::json event) {
        postToMainLoop([state, install, channel, event = std::move(event)] {
          ++state->installs[install].undelivered;
          state->emit(channel, event, [state, install] {
            const auto pending = state->installs.find(install);
            if (pending == state->installs.end()) return;
            --pending->second.undelivered;
            state->settle(install);
          });
        });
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
      DownloadLimits limits = packageLimits;
      limits.stop = &stop;
      std::optional<std::string> failure;
      // The package goes to a file beside the executable as it arrives, never whole into
      // memory; the file is removed again on every failure.
      auto staged = StagedPackage::create(target);
      if (!staged) {
        failure = staged.error();
      } else {
        const Status downloaded = downloadHttpsTo(
            info.url, ca,
            [&staged](std::span<const std::uint8_t> piece) { return staged.value().append(piece); },
            hooks, limits);
        if (!downloaded) {
          failure = "update download failed: " + downloaded.error();
        } else {
          post({{"event", "Finished"}});
          // Nothing touches the installed file unless the whole package verifies.
          if (const Status installed = installStaged(staged.value(), info.signature, pubkey);
              !installed) {
            failure = installed.error();
          }
        }
      }
      postToMainLoop([state, install, failure] {
        state->installing = false;
        state->installs[install].answer =
            failure ? BridgeAnswer::reject(*failure) : BridgeAnswer::ofJson(nullptr);
        state->settle(install);
      });
    });
  });
  return workers;
}

}  // namespace vorn
