#pragma once

// The host's commands as the shell registers them, with the real handlers behind fakes of the
// desktop (dialogs, file writing, opener) and of the keyring. Shared by the unit tests and the
// bridge fuzz target.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "context/grants.h"
#include "services/bridge.h"
#include "services/desktop_commands.h"
#include "services/file_scope.h"
#include "services/http_commands.h"
#include "services/http_service.h"
#include "services/session_commands.h"

namespace vorn::testing {

// Dialogs answer at once from the queues (cancelled when a queue is empty); nothing reaches
// the disk or the desktop.
class FakeDesktop final : public DesktopPort {
 public:
  void chooseSavePath(const std::string& defaultPath, PathDone done) override {
    asked.push_back("save " + defaultPath);
    done(nextPath());
  }
  void chooseFolder(const std::string& title, const std::string& defaultPath,
                    PathDone done) override {
    asked.push_back("folder " + title + " " + defaultPath);
    done(nextPath());
  }
  void askYesNo(const std::string& title, const std::string& message, const std::string& yes,
                const std::string& no, std::function<void(std::string)> done) override {
    asked.push_back("message " + title + " " + message);
    done(yes.size() >= no.size() ? yes : no);
  }
  void writeFile(std::string path, std::vector<std::uint8_t> bytes,
                 std::function<void(SaveStatus)> done) override {
    written[path] = std::move(bytes);
    done(SaveStatus::success());
  }
  void openUri(const std::string& uri) override { asked.push_back("open " + uri); }
  void reveal(std::vector<std::string> shown, std::function<void()> done) override {
    for (const auto& path : shown) asked.push_back("reveal " + path);
    done();
  }
  std::string relaunch() override { return "relaunch is not possible here"; }

  std::deque<std::optional<std::string>> paths;
  std::vector<std::string> asked;
  std::map<std::string, std::vector<std::uint8_t>> written;

 private:
  std::optional<std::string> nextPath() {
    if (paths.empty()) return std::nullopt;
    auto path = std::move(paths.front());
    paths.pop_front();
    return path;
  }
};

// A keyring that keeps the exact secret and answers at once.
class MemoryStore final : public CredentialStore {
 public:
  void read(std::function<void(Result<std::optional<std::string>>)> done) override {
    done(Result<std::optional<std::string>>::success(value));
  }
  void write(const std::string& secret, std::function<void(Status)> done) override {
    ++writes;
    value = secret;
    done(Status::success());
  }
  void remove(std::function<void(Status)> done) override {
    value.reset();
    done(Status::success());
  }
  std::optional<std::string> value;
  int writes = 0;
};

// Tasks the HTTP worker hands back, run when the test says so.
class PostedTasks {
 public:
  void post(HttpService::Task task) {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_all();
  }
  // Runs what has arrived, waiting up to the time-out for the first task.
  bool runArrived(std::chrono::milliseconds timeout) {
    std::deque<HttpService::Task> now;
    {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_for(lock, timeout, [this] { return !tasks_.empty(); })) return false;
      now.swap(tasks_);
    }
    for (auto& task : now) task();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<HttpService::Task> tasks_;
};

// The grant table as the program compiles it, with the development hosts.
inline ScopeHosts developmentHosts() {
  return {"https://api.vornkits.app", "https://www.google-analytics.com", "https://vornkits.app",
          "vornkits.app", "https://convert.vornkits.app"};
}

// Every command of the host whose handler needs no GTK, registered as the shell does. The
// HTTP scope lets nothing through, so no request ever reaches the network.
struct HostCommands {
  explicit HostCommands(const CommandGrantTable& grants)
      : bridge(grants),
        session(store),
        http(std::make_unique<HttpService>(
            [this](HttpService::Task t) { posted.post(std::move(t)); },
            [](const std::string& url) -> std::optional<std::string> {
              return "url not allowed on the configured scope: " + url;
            })) {
    registerHttpCommands(bridge, *http);
    registerOpenerCommands(bridge, desktop);
    registerDialogCommands(bridge, desktop, scope);
    registerFileSystemCommands(bridge, desktop, scope);
    registerProcessCommands(bridge, desktop);
    registerAppInfoCommands(bridge, "0.4.0");
    bridge.addOwnCommands(SessionCommands::commandNames(),
                          [this](const BridgeCall& c, Reply& r) { return session.handle(c, r); });
  }
  ~HostCommands() { http.reset(); }

  // Dispatches and collects the answers that arrive at once.
  std::vector<BridgeAnswer> send(BridgeCall call) {
    auto got = std::make_shared<std::vector<BridgeAnswer>>();
    bridge.dispatch(std::move(call), [got](BridgeAnswer a) { got->push_back(std::move(a)); });
    return *got;
  }

  Bridge bridge;
  FakeDesktop desktop;
  FileScope scope;
  MemoryStore store;
  SessionCommands session;
  PostedTasks posted;
  std::unique_ptr<HttpService> http;
};

inline BridgeCall pageCall(std::string command, nlohmann::json args = nlohmann::json::object()) {
  BridgeCall call;
  call.command = std::move(command);
  call.origin = kAppOrigin;
  call.fromMainView = true;
  call.args = std::move(args);
  return call;
}

}  // namespace vorn::testing
