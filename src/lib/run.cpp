/*
 * Starts the program and stays in charge until the process ends. run() records the executable's
 * path, lists the services, reads optional test settings, builds the application context on a
 * separate thread and passes context and services to the window shell. It does not return to its
 * caller: failures go through fail() and a normal end goes through std::exit. executablePath()
 * gives an empty string until run() has stored the path.
 */
#include "lib/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "context/application_context.h"
#include "lib/host_services.h"
#include "shell/service_setup.h"
#include "shell/test_options.h"
#include "shell/window_shell.h"

namespace vorn {
namespace {

constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;

// A function-local static is built on first use, so no other static's start-up order matters.
// run() writes it before the context thread starts; there is no lock for later writes.
std::string& recordedExecutable() {
  static std::string path;
  return path;
}

// An unreadable link gives an empty string instead of an exception. Linux adds " (deleted)" to the
// link's target once the file is removed, so a later read could give another path.
std::string resolveExecutable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// Shared by two threads without a lock: buildContext fills overrides before the thread starts and
// reads context or error only after joining it.
struct ContextJob {
  SettingsOverrides overrides;
  std::optional<ApplicationContext> context;
  std::string error;
};

// An exception leaving a thread's start function would terminate the process, so its text is
// stored instead and context stays empty, which is how buildContext sees the failure.
void* buildContextOnThread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = buildApplicationContext(job->overrides);
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

// _Exit runs no exit handlers or static destructors and need not flush streams, hence the explicit
// flush.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// Builds the context on its own thread with an 8 MiB stack, whatever the platform default.
ApplicationContext buildContext(SettingsOverrides overrides) {
  ContextJob job;
  job.overrides = std::move(overrides);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &buildContextOnThread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // pthread functions return their error code instead of setting errno, so rc is what strerror
    // needs.
    fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  // Linux allows 15 characters plus the terminator; this name has exactly 15, and a longer one
  // would be refused.
  pthread_setname_np(thread, "gen-app-context");
  // The thread works on job, which lives in this stack frame, so it must finish before job is read
  // or goes away.
  pthread_join(thread, nullptr);
  if (!job.context) {
    fail("the generated application context failed during creation: " + job.error);
  }
  return std::move(*job.context);
}

}  // namespace

const std::string& executablePath() { return recordedExecutable(); }

// The kernel ends each argument with a NUL, so "a\0\0b\0" reads as "a", "" and "b": empty
// arguments are kept, and the program's own name comes first. An unreadable file gives an empty
// list.
std::vector<std::string> commandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

void run() {
  recordedExecutable() = resolveExecutable();

  // The host services in their order; the window shell registers them with the bridge in
  // this order, then its own core services and the session commands.
  HostServices services;
  services.add("http", registerHttpService);
  services.add("opener", [](ServiceSetup& s) { registerOpenerService(s); });
  services.add("os", registerOsInfoService);
  services.add("dialogs", [](ServiceSetup& s) { registerDialogService(s); });
  services.add("fs", [](ServiceSetup& s) { registerFileSystemService(s); });
  services.add("updater", [](ServiceSetup& s) { registerUpdaterService(s); });
  services.add("process", [](ServiceSetup& s) { registerProcessService(s); });

  SettingsOverrides overrides;
  if (!testOptions().settingsFile.empty()) {
    std::ifstream in(testOptions().settingsFile);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
      overrides = SettingsOverrides::fromJson(text);
    } catch (const std::exception& e) {
      fail("the generated application context failed during creation: test settings: " +
           std::string(e.what()));
    }
  }
  const ApplicationContext context = buildContext(std::move(overrides));

  std::string error;
  const int status = runWindowShell(context, services, error);
  if (status != 0) {
    fail("error while running Vorn: " + error);
  }
  std::fflush(stdout);
  // std::exit runs static destructors but does not unwind this frame, so the local context and
  // services are not destroyed.
  std::exit(0);
}

}  // namespace vorn
