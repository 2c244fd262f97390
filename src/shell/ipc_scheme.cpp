#include "shell/ipc_scheme.h"

#include <string>

namespace vorn {
namespace {

constexpr const char* kAppOrigin = "vorn://localhost";

void finishText(WebKitURISchemeRequest* request, guint status, const std::string& text,
                const char* contentType = "text/plain; charset=utf-8") {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", contentType);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);
  soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

IpcScheme::IpcScheme(const ApplicationContext& context, HostServices& services)
    : context_(context), services_(services) {}

void IpcScheme::install(WebKitWebContext* webContext, std::function<WebKitWebView*()> mainView) {
  mainView_ = std::move(mainView);
  webkit_web_context_register_uri_scheme(webContext, "ipc", &IpcScheme::onRequest, this, nullptr);
}

void IpcScheme::onRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<IpcScheme*>(self)->handle(request);
}

void IpcScheme::handle(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const bool fromMainView = webkit_uri_scheme_request_get_web_view(request) == mainView_();
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string command = path.starts_with("/") ? path.substr(1) : path;

  // WebKit runs the request even when CORS later hides the answer, so the caller is
  // checked here, before anything else happens.
  if (!fromMainView || origin == nullptr || std::string(origin) != kAppOrigin) {
    finishText(request, 403, "caller not allowed");
    return;
  }
  if (method != nullptr && std::string(method) == "OPTIONS") {
    finishText(request, 204, "");
    return;
  }
  (void)context_;
  (void)services_;
  finishText(request, 404, "command " + command + " not found");
}

}  // namespace vorn
