#include "shell/host_services_gtk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/percent.h"
#include "lib/run.h"
#include "services/desktop_commands.h"
#include "shell/dialog_provider.h"

namespace vorn {
namespace {

Status writeWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0)
    return Status::failure("failed to open file at path: " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string err = std::strerror(errno);
      ::close(fd);
      return Status::failure("failed to write file at path: " + path + ": " + err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return Status::failure("failed to write file at path: " + path);
  return Status::success();
}

void revealInFileManager(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool shown = false;
  if (bus != nullptr) {
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &error);
    if (reply != nullptr) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  if (error != nullptr) g_error_free(error);
  if (!shown) {
    // No file manager answers on the bus: open the folder instead.
    GFile* parent = g_file_get_parent(file);
    if (parent != nullptr) {
      gchar* folder = g_file_get_uri(parent);
      g_app_info_launch_default_for_uri(folder, nullptr, nullptr);
      g_free(folder);
      g_object_unref(parent);
    }
  }
  g_free(uri);
  g_object_unref(file);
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
  Status writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) override {
    return writeWhole(path, bytes);
  }
  void openUri(const std::string& uri) override { dialogProvider().openUri(uri); }
  void reveal(const std::string& path) override {
    if (!dialogProvider().reveal(path)) revealInFileManager(path);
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

void registerDialogService(Bridge& bridge, DesktopServices& services) {
  gtkPort().use(services);
  registerDialogCommands(bridge, gtkPort(), services.fileScope);
}

void registerFileSystemService(Bridge& bridge, DesktopServices& services) {
  gtkPort().use(services);
  registerFileSystemCommands(bridge, gtkPort(), services.fileScope);
}

void registerOpenerService(Bridge& bridge) { registerOpenerCommands(bridge, gtkPort()); }

void registerAppInfoService(Bridge& bridge, const ApplicationContext& context) {
  registerAppInfoCommands(bridge, context.product.version);
}

void registerProcessService(Bridge& bridge) { registerProcessCommands(bridge, gtkPort()); }

}  // namespace vorn
