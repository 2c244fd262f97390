#include "shell/service_setup.h"

#include "services/http_commands.h"
#include "services/http_service.h"
#include "shell/main_loop.h"

namespace vorn {

void notifyPageReplaced(ServiceSetup& setup) {
  for (const auto& hook : setup.onPageReplaced) hook();
}

void stopHostServices(ServiceSetup& setup) {
  setup.onPageReplaced.clear();
  while (!setup.keep.empty()) setup.keep.pop_back();
}

void registerHttpService(ServiceSetup& setup) {
  // Every HTTP command has the same scope; the redirect checks run on the worker thread, so
  // they get their own copy of it.
  const UrlScope scope =
      setup.context.grants->checkCommand("plugin:http|fetch", "main", "main", kAppOrigin)
          .effectiveScope();
  HttpService::Options options;
  options.extraCaFile = setup.context.extraCaFile;
  auto http = std::make_shared<HttpService>(
      postToMainLoop,
      [scope](const std::string& url) -> std::optional<std::string> {
        const UrlCheck check = httpUrlAllowed(scope, url);
        return check ? std::nullopt : std::optional<std::string>(check.refusal);
      },
      options);
  registerHttpCommands(setup.bridge, *http);
  setup.onPageReplaced.push_back([h = http.get()] { h->cancelAll(); });
  setup.keep.push_back(http);
}

void registerOpenerService(ServiceSetup& setup) { registerOpenerService(setup.bridge); }

// The OS facts have no command: the shell puts them into every page when it is created.
void registerOsInfoService(ServiceSetup&) {}

void registerDialogService(ServiceSetup& setup) {
  registerDialogService(setup.bridge, setup.desktop);
}

void registerFileSystemService(ServiceSetup& setup) {
  registerFileSystemService(setup.bridge, setup.desktop);
}

void registerUpdaterService(ServiceSetup& setup, UpdaterLimits limits) {
  setup.keep.push_back(registerUpdaterService(setup.bridge, setup.context, setup.emit, limits));
}

void registerProcessService(ServiceSetup& setup) { registerProcessService(setup.bridge); }

}  // namespace vorn
