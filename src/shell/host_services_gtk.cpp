#include "shell/host_services_gtk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/c_callback.h"
#include "common/percent.h"
#include "lib/run.h"
#include "services/file_write.h"
#include "services/mailto.h"
#include "shell/dialog_provider.h"

namespace vorn {
namespace {

const nlohmann::json& objectArg(const BridgeCall& call, const char* name) {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  if (call.args.is_object() && call.args.contains(name) && call.args.at(name).is_object()) {
    return call.args.at(name);
  }
  return kEmpty;
}

std::string textField(const nlohmann::json& object, const char* name) {
  if (object.contains(name) && object.at(name).is_string())
    return object.at(name).get<std::string>();
  return {};
}

struct SaveJob {
  std::string path;
  std::vector<std::uint8_t> bytes;
  Status status = Status::success();
  Reply reply;
};

// The save syncs to disk, which can take seconds for a large file: off the main thread.
void saveInBackground(std::string path, std::vector<std::uint8_t> bytes, Reply reply) {
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* job = static_cast<SaveJob*>(g_task_get_task_data(G_TASK(result)));
        // The task may be finalised on its worker thread; the reply goes out on the main one.
        Reply answer = std::exchange(job->reply, nullptr);
        answer(job->status ? BridgeAnswer::ofJson(nullptr)
                           : BridgeAnswer::reject(job->status.error()));
      },
      nullptr);
  g_task_set_task_data(
      task,
      releaseToC(SaveJob{std::move(path), std::move(bytes), Status::success(), std::move(reply)}),
      [](gpointer p) { reclaimFromC<SaveJob>(p); });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<SaveJob*>(data);
    job->status = replaceFile(job->path, job->bytes);
    job->bytes = {};
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);
}

// Long enough for a file manager that the bus starts on demand; the page waits for the answer
// but the window never does.
constexpr int kShowItemsTimeoutMs = 15000;

// Shows the files one after the other, each selected in the file manager or, when none
// answers on the bus, by opening its folder; the page is answered when all are done.
struct Reveal {
  std::vector<std::string> paths;
  std::size_t next = 0;
  Reply reply;
};

void revealNext(std::unique_ptr<Reveal> job);

void openFolderOf(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  if (GFile* parent = g_file_get_parent(file)) {
    gchar* folder = g_file_get_uri(parent);
    dialogProvider().openUri(folder);
    g_free(folder);
    g_object_unref(parent);
  }
  g_object_unref(file);
}

void onItemsShown(GObject* bus, GAsyncResult* result, gpointer data) {
  auto job = reclaimFromC<Reveal>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
  } else {
    g_error_free(error);
    openFolderOf(job->paths[job->next]);
  }
  ++job->next;
  revealNext(std::move(job));
}

void onSessionBus(GObject*, GAsyncResult* result, gpointer data) {
  auto job = reclaimFromC<Reveal>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    g_error_free(error);
    openFolderOf(job->paths[job->next]);
    ++job->next;
    return revealNext(std::move(job));
  }
  GFile* file = g_file_new_for_path(job->paths[job->next].c_str());
  gchar* uri = g_file_get_uri(file);
  const gchar* uris[] = {uri, nullptr};
  // The bus may start the file manager: it need not be running already.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kShowItemsTimeoutMs, nullptr, onItemsShown, releaseToC(std::move(*job)));
  g_free(uri);
  g_object_unref(file);
  g_object_unref(bus);
}

void revealNext(std::unique_ptr<Reveal> job) {
  while (job->next < job->paths.size() && dialogProvider().reveal(job->paths[job->next])) {
    ++job->next;
  }
  if (job->next == job->paths.size()) return job->reply(BridgeAnswer::ofJson(nullptr));
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, onSessionBus, releaseToC(std::move(*job)));
}

}  // namespace

void openExternally(const std::string& uri) {
  dialogProvider().openUri(withStandardMailtoFields(uri));
}

void registerDialogService(Bridge& bridge, DesktopServices& services) {
  DesktopServices* s = &services;

  bridge.addService(
      "plugin:dialog|save", [s](const BridgeCall& call, const CommandDecision&, Reply reply) {
        const auto& options = objectArg(call, "options");
        dialogProvider().chooseSavePath(s->window, textField(options, "defaultPath"),
                                        [s, reply](std::optional<std::string> path) {
                                          if (!path) return reply(BridgeAnswer::ofJson(nullptr));
                                          const Status added = s->fileScope.allowFile(*path);
                                          if (!added)
                                            return reply(BridgeAnswer::reject(added.error()));
                                          reply(BridgeAnswer::ofJson(*path));
                                        });
      });

  bridge.addService("plugin:dialog|open",
                    [s](const BridgeCall& call, const CommandDecision&, Reply reply) {
                      const auto& options = objectArg(call, "options");
                      const bool directory = options.value("directory", false);
                      if (!directory) {
                        reply(BridgeAnswer::reject("only folder selection is supported"));
                        return;
                      }
                      dialogProvider().chooseFolder(
                          s->window, textField(options, "title"), textField(options, "defaultPath"),
                          [s, reply](std::optional<std::string> path) {
                            if (!path) return reply(BridgeAnswer::ofJson(nullptr));
                            const Status added = s->fileScope.allowFolderNonRecursive(*path);
                            if (!added) return reply(BridgeAnswer::reject(added.error()));
                            reply(BridgeAnswer::ofJson(*path));
                          });
                    });

  bridge.addService(
      "plugin:dialog|message", [s](const BridgeCall& call, const CommandDecision&, Reply reply) {
        std::string error;
        const auto message = stringArg(call, "message", error);
        if (!message) return reply(BridgeAnswer::reject(error));
        const std::string title = call.args.value("title", std::string());
        std::string yes = "Ok", no = "Cancel";
        if (call.args.contains("buttons") && call.args["buttons"].is_object() &&
            call.args["buttons"].contains("OkCancelCustom")) {
          const auto& labels = call.args["buttons"]["OkCancelCustom"];
          if (!labels.is_array() || labels.size() != 2 || !labels[0].is_string() ||
              !labels[1].is_string()) {
            return reply(BridgeAnswer::reject(invalidArgs(call, "buttons", "expected two labels")));
          }
          yes = labels[0].get<std::string>();
          no = labels[1].get<std::string>();
        }
        dialogProvider().askYesNo(s->window, title, *message, yes, no, [reply](std::string label) {
          reply(BridgeAnswer::ofJson(label));
        });
      });
}

void registerFileSystemService(Bridge& bridge, DesktopServices& services) {
  DesktopServices* s = &services;
  bridge.addService(
      "plugin:fs|write_file", [s](BridgeCall& call, const CommandDecision&, Reply reply) {
        const auto it = call.headers.find("path");
        if (!call.raw || it == call.headers.end()) {
          return reply(BridgeAnswer::reject(invalidArgs(call, "path", "missing the path header")));
        }
        const auto target = s->fileScope.check(percentDecode(it->second));
        if (!target) return reply(BridgeAnswer::reject(target.error()));
        saveInBackground(target.value(), std::move(call.body), std::move(reply));
      });

  bridge.addService("plugin:fs|exists",
                    [s](const BridgeCall& call, const CommandDecision&, Reply reply) {
                      std::string error;
                      const auto path = stringArg(call, "path", error);
                      if (!path) return reply(BridgeAnswer::reject(error));
                      const auto target = s->fileScope.check(*path);
                      if (!target) return reply(BridgeAnswer::reject(target.error()));
                      std::error_code ec;
                      reply(BridgeAnswer::ofJson(std::filesystem::exists(target.value(), ec)));
                    });
}

void registerOpenerService(Bridge& bridge) {
  bridge.addService("plugin:opener|open_url",
                    [](const BridgeCall& call, const CommandDecision& decision, Reply reply) {
                      std::string error;
                      const auto url = stringArg(call, "url", error);
                      if (!url) return reply(BridgeAnswer::reject(error));
                      const UrlCheck allowed = openerUrlAllowed(decision.effectiveScope(), *url);
                      if (!allowed) return reply(BridgeAnswer::reject(allowed.refusal));
                      openExternally(*url);
                      reply(BridgeAnswer::ofJson(nullptr));
                    });

  bridge.addService("plugin:opener|reveal_item_in_dir", [](const BridgeCall& call,
                                                           const CommandDecision&, Reply reply) {
    std::vector<std::string> paths;
    if (call.args.contains("paths") && call.args["paths"].is_array()) {
      for (const auto& p : call.args["paths"]) {
        if (p.is_string()) paths.push_back(p.get<std::string>());
      }
    } else if (call.args.contains("path") && call.args["path"].is_string()) {
      paths.push_back(call.args["path"].get<std::string>());
    }
    if (paths.empty())
      return reply(BridgeAnswer::reject(invalidArgs(call, "paths", "expected a list of paths")));
    revealNext(std::make_unique<Reveal>(Reveal{std::move(paths), 0, std::move(reply)}));
  });
}

void registerAppInfoService(Bridge& bridge, const ApplicationContext& context) {
  const std::string version = context.product.version;
  bridge.addService("plugin:app|version",
                    [version](const BridgeCall&, const CommandDecision&, Reply reply) {
                      reply(BridgeAnswer::ofJson(version));
                    });
}

void registerProcessService(Bridge& bridge) {
  bridge.addService(
      "plugin:process|restart", [](const BridgeCall&, const CommandDecision&, Reply reply) {
        const std::string& exe = executablePath();
        if (exe.empty()) return reply(BridgeAnswer::reject("the program's path is unknown"));
        // The same arguments again, so that a test build's switches survive the restart.
        std::vector<std::string> args = commandLine();
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        reply(BridgeAnswer::reject(std::string("relaunch failed: ") + std::strerror(errno)));
      });
}

}  // namespace vorn
