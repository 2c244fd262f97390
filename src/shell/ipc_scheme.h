#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "context/application_context.h"
#include "lib/host_services.h"

namespace vorn {

// The bridge's transport: the page POSTs to ipc://localhost/<command>; the host checks who
// is calling before any work and answers with JSON, raw bytes or a rejection text.
class IpcScheme {
 public:
  IpcScheme(const ApplicationContext& context, HostServices& services);
  void install(WebKitWebContext* webContext, std::function<WebKitWebView*()> mainView);

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);
  void handle(WebKitURISchemeRequest* request);

  const ApplicationContext& context_;
  HostServices& services_;
  std::function<WebKitWebView*()> mainView_;
};

}  // namespace vorn
