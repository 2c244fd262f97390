#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "services/bridge.h"

namespace vorn {

// The bridge's transport: the page POSTs to ipc://localhost/<command>; the host checks who
// is calling before any work and answers with JSON, raw bytes or a rejection text.
class IpcScheme {
 public:
  explicit IpcScheme(const Bridge& bridge);
  void install(WebKitWebContext* webContext, std::function<WebKitWebView*()> mainView);

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);
  void handle(WebKitURISchemeRequest* request);

  const Bridge& bridge_;
  std::function<WebKitWebView*()> mainView_;
};

}  // namespace vorn
