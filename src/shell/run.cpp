/*
 * Takes the process from start to exit. `run` records the executable's path, reads the optional
 * test settings, lists the host services, builds the application context on a thread of its own
 * and hands both to the window shell, whose status or exception decides the ending. Failures
 * caught along the way go through `fail`, which prints one message and ends with status 101; a
 * zero status from the shell ends with 0. The recorded path sits in a function static, so
 * `executablePath` returns an empty string until `run` has filled it.
 */
#include "shell/run.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "common/checked_json.h"
#include "context/application_context.h"
#include "shell/host_services.h"
#include "shell/service_setup.h"
#include "shell/startup_trace.h"
#include "shell/test_options.h"
#include "shell/window_shell.h"

namespace vorn {
namespace {

constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;

std::string& recordedExecutable() {
  static std::string path;
  return path;
}

// Gives an empty string when the link cannot be read. Linux appends " (deleted)" to this link once
// the running file is unlinked, so the path has to be taken early and kept.
std::string resolveExecutable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// Carries the input to the builder thread and its result back: afterwards either `context` is set
// or `error` holds the exception's text.
struct ContextJob {
  SettingsOverrides overrides;
  std::optional<ApplicationContext> context;
  std::string error;
};

// An exception that left a thread's start function would end the process, so its text goes back
// through the job instead.
void* buildContextOnThread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = buildApplicationContext(job->overrides);
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

// `_Exit` runs no destructors or exit handlers and need not flush stdio, hence the explicit flush
// before it.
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
  // The thread works on `job` in this stack frame, so nothing may read it or leave the function
  // before the join. pthread calls return their error code rather than setting errno, which is why
  // `rc` goes to strerror.
  const int rc = pthread_create(&thread, &attr, &buildContextOnThread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  // Linux allows 15 characters plus the terminator for a thread name, and this one uses all 15.
  pthread_setname_np(thread, "gen-app-context");
  pthread_join(thread, nullptr);
  if (!job.context) {
    fail("the generated application context failed during creation: " + job.error);
  }
  return std::move(*job.context);
}

// Test builds only: shorter update time-outs, and a service that fails to start.
struct TestServiceSettings {
  UpdaterLimits updaterLimits;
  std::string failingService;
};

// Without VORN_TEST_BUILD the text is ignored and the defaults come back, with an empty
// `failingService`.
TestServiceSettings testServiceSettings([[maybe_unused]] const std::string& text) {
  TestServiceSettings settings;
#ifdef VORN_TEST_BUILD
  const auto j = parseCheckedJsonOrThrow(text, "the settings");
  // A missing key leaves the default in place.
  const auto ms = [&j](const char* key, std::chrono::milliseconds& into) {
    if (j.contains(key)) into = std::chrono::milliseconds(j.at(key).get<std::int64_t>());
  };
  // Answer and idle limits apply to both downloads, the total only to the package:
  // {"updateIdleTimeoutMs": 200} sets 200 ms for manifest and package alike and changes nothing
  // else.
  for (DownloadLimits* limits :
       {&settings.updaterLimits.manifest, &settings.updaterLimits.package}) {
    ms("updateAnswerTimeoutMs", limits->answer);
    ms("updateIdleTimeoutMs", limits->idle);
  }
  ms("updateTotalTimeoutMs", settings.updaterLimits.package.total);
  if (j.contains("failingService")) settings.failingService = j.at("failingService");
#endif
  return settings;
}

// Copies the list in its order, swapping the named service's registration for one that throws. A
// name that matches no entry changes nothing.
HostServices failing(const HostServices& services, const TestServiceSettings& settings) {
  HostServices changed;
  for (const auto& entry : services.entries()) {
    if (entry.name != settings.failingService) {
      changed.add(entry.name, entry.registerCommands);
      continue;
    }
    changed.add(entry.name, [name = entry.name](ServiceSetup&) {
      throw std::runtime_error("the " + name + " service could not start (test)");
    });
  }
  return changed;
}

}  // namespace

const std::string& executablePath() { return recordedExecutable(); }

std::vector<std::string> commandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  // Each argument ends with a NUL byte, so empty ones survive and no extra one appears at the end:
  // "a", NUL, NUL gives "a" and "".
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

void run() {
  traceStartup("run");
  choosePainting();
  recordedExecutable() = resolveExecutable();

  SettingsOverrides overrides;
  TestServiceSettings testServices;
  if (!testOptions().settingsFile.empty()) {
    std::ifstream in(testOptions().settingsFile);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
      overrides = SettingsOverrides::fromJson(text);
      testServices = testServiceSettings(text);
    } catch (const std::exception& e) {
      fail("the generated application context failed during creation: test settings: " +
           std::string(e.what()));
    }
  }

  // The host services in their order; the window shell registers them with the bridge in
  // this order, then its own core services and the session commands.
  HostServices services;
  services.add("http", registerHttpService);
  services.add("opener", [](ServiceSetup& s) { registerOpenerService(s); });
  services.add("os", registerOsInfoService);
  services.add("dialogs", [](ServiceSetup& s) { registerDialogService(s); });
  services.add("fs", [](ServiceSetup& s) { registerFileSystemService(s); });
  services.add("updater", [limits = testServices.updaterLimits](ServiceSetup& s) {
    registerUpdaterService(s, limits);
  });
  services.add("process", [](ServiceSetup& s) { registerProcessService(s); });
  // Has to follow the last `add`, since only services already listed can be replaced.
  if (!testServices.failingService.empty()) services = failing(services, testServices);

  const ApplicationContext context = buildContext(std::move(overrides));
  traceStartup("context built");

  std::string error;
  int status = 0;
  // A service that cannot start throws while the application is built.
  try {
    status = runWindowShell(context, services, error);
  } catch (const std::exception& e) {
    status = 1;
    error = e.what();
  }
  if (status != 0) {
    fail("error while running Vorn: " + error);
  }
  std::fflush(stdout);
  // `exit` does not unwind this stack: `context` and `services` are never destroyed, while static
  // objects and exit handlers still run.
  std::exit(0);
}

}  // namespace vorn
