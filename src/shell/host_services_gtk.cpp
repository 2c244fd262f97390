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
#include "services/desktop_commands.h"
#include "services/file_write.h"
#include "services/mailto.h"
#include "services/pending_saves.h"
#include "shell/dialog_provider.h"
#include "shell/glib_holders.h"
#include "shell/run.h"

namespace vorn {
namespace {

struct SaveJob {
  std::string notes;
  std::string path;
  std::vector<std::uint8_t> bytes;
  SaveStatus status = SaveStatus::success();
  std::function<void(SaveStatus)> done;
};

// The save syncs to disk, which can take seconds for a large file: off the main thread.
void saveInBackground(std::string notes, std::string path, std::vector<std::uint8_t> bytes,
                      std::function<void(SaveStatus)> done) {
  const GObjectPtr<GTask> task(g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* job = static_cast<SaveJob*>(g_task_get_task_data(G_TASK(result)));
        // The task may be finalised on its worker thread; the reply goes out on the main one.
        auto answer = std::exchange(job->done, nullptr);
        answer(std::move(job->status));
      },
      nullptr));
  g_task_set_task_data(task.get(),
                       releaseToC(SaveJob{std::move(notes), std::move(path), std::move(bytes),
                                          SaveStatus::success(), std::move(done)}),
                       [](gpointer p) { reclaimFromC<SaveJob>(p); });
  // The running task holds a reference of its own until its callback has run.
  g_task_run_in_thread(task.get(), [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<SaveJob*>(data);
    job->status = replaceFile(job->path, job->bytes, {}, true, job->notes);
    job->bytes = {};
    g_task_return_boolean(t, TRUE);
  });
}

// Long enough for a file manager that the bus starts on demand; the page waits for the answer
// but the window never does.
constexpr int kShowItemsTimeoutMs = 15000;

// Shows the files one after the other, each selected in the file manager or, when none
// answers on the bus, by opening its folder; the page is answered when all are done.
struct Reveal {
  std::vector<std::string> paths;
  std::size_t next = 0;
  std::function<void()> done;
};

void revealNext(std::unique_ptr<Reveal> job);

void openFolderOf(const std::string& path) {
  const GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  if (const GObjectPtr<GFile> parent(g_file_get_parent(file.get())); parent) {
    dialogProvider().openUri(GCharPtr(g_file_get_uri(parent.get())).get());
  }
}

void onItemsShown(GObject* bus, GAsyncResult* result, gpointer data) {
  auto job = reclaimFromC<Reveal>(data);
  GError* error = nullptr;
  const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error));
  const GErrorPtr failure(error);
  if (!reply) openFolderOf(job->paths[job->next]);
  ++job->next;
  revealNext(std::move(job));
}

void onSessionBus(GObject*, GAsyncResult* result, gpointer data) {
  auto job = reclaimFromC<Reveal>(data);
  GError* error = nullptr;
  const GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &error));
  const GErrorPtr failure(error);
  if (!bus) {
    openFolderOf(job->paths[job->next]);
    ++job->next;
    return revealNext(std::move(job));
  }
  const GObjectPtr<GFile> file(g_file_new_for_path(job->paths[job->next].c_str()));
  const GCharPtr uri(g_file_get_uri(file.get()));
  const gchar* uris[] = {uri.get(), nullptr};
  // The bus may start the file manager: it need not be running already; the call holds a
  // reference of its own on the bus until it is answered.
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kShowItemsTimeoutMs, nullptr, onItemsShown, releaseToC(std::move(*job)));
}

void revealNext(std::unique_ptr<Reveal> job) {
  while (job->next < job->paths.size() && dialogProvider().reveal(job->paths[job->next])) {
    ++job->next;
  }
  if (job->next == job->paths.size()) return job->done();
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, onSessionBus, releaseToC(std::move(*job)));
}

// The desktop commands over GTK, the file writer and the file manager.
class GtkDesktopPort final : public DesktopPort {
 public:
  // The dialogs' parent window; set by the services that open dialogs.
  void use(DesktopServices& services) { services_ = &services; }

  void chooseSavePath(const std::string& defaultPath, PathDone done) override {
    dialogProvider().chooseSavePath(window(), defaultPath, std::move(done));
  }
  void chooseFolder(const std::string& title, const std::string& defaultPath,
                    PathDone done) override {
    dialogProvider().chooseFolder(window(), title, defaultPath, std::move(done));
  }
  void askYesNo(const std::string& title, const std::string& message, const std::string& yes,
                const std::string& no, std::function<void(std::string)> done) override {
    dialogProvider().askYesNo(window(), title, message, yes, no, std::move(done));
  }
  void writeFile(std::string path, std::vector<std::uint8_t> bytes,
                 std::function<void(SaveStatus)> done) override {
    saveInBackground(services_ != nullptr ? services_->pendingSaves : std::string(),
                     std::move(path), std::move(bytes), std::move(done));
  }
  void openUri(const std::string& uri) override { openExternally(uri); }
  void reveal(std::vector<std::string> paths, std::function<void()> done) override {
    revealNext(std::make_unique<Reveal>(Reveal{std::move(paths), 0, std::move(done)}));
  }
  std::string relaunch() override {
    const std::string& exe = executablePath();
    if (exe.empty()) return "the program's path is unknown";
    // The same arguments again, so that a test build's switches survive the restart.
    std::vector<std::string> args = commandLine();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    return std::string("relaunch failed: ") + std::strerror(errno);
  }

 private:
  GtkWindow* window() const { return services_ != nullptr ? services_->window : nullptr; }

  DesktopServices* services_ = nullptr;
};

// One desktop, one port: the services are registered once per process.
GtkDesktopPort& gtkPort() {
  static GtkDesktopPort port;
  return port;
}
}  // namespace

void openExternally(const std::string& uri) {
  dialogProvider().openUri(withStandardMailtoFields(uri));
}

void registerDialogService(Bridge& bridge, DesktopServices& services) {
  gtkPort().use(services);
  registerDialogCommands(bridge, gtkPort(), services.fileScope);
}

// A save of an earlier run ended by SIGKILL or a power cut, on a file system without unnamed
// files, left its hidden named file beside the target; its note names it. Off the main thread:
// a note may name a folder on a slow or gone network mount.
void removeStaleSavesInBackground(const std::string& notes) {
  if (notes.empty() || g_mkdir_with_parents(notes.c_str(), 0700) != 0) return;
  const GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, nullptr, nullptr));
  g_task_set_task_data(task.get(), g_strdup(notes.c_str()), g_free);
  g_task_run_in_thread(task.get(), [](GTask* t, gpointer, gpointer data, GCancellable*) {
    removeStaleSaves(static_cast<const char*>(data));
    g_task_return_boolean(t, TRUE);
  });
}

void registerFileSystemService(Bridge& bridge, DesktopServices& services) {
  gtkPort().use(services);
  removeStaleSavesInBackground(services.pendingSaves);
  registerFileSystemCommands(bridge, gtkPort(), services.fileScope);
}

void registerOpenerService(Bridge& bridge) { registerOpenerCommands(bridge, gtkPort()); }

void registerAppInfoService(Bridge& bridge, const ApplicationContext& context) {
  registerAppInfoCommands(bridge, context.product.version);
}

void registerProcessService(Bridge& bridge) { registerProcessCommands(bridge, gtkPort()); }

}  // namespace vorn
