#include "shell/ipc_scheme.h"

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "common/percent.h"

namespace vorn {
namespace {

// Raw bodies above this are refused rather than held in memory.
constexpr gsize kMaxBodyBytes = gsize{1} << 30;

using RequestRef = std::shared_ptr<WebKitURISchemeRequest>;

RequestRef keep(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return RequestRef(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
}

void finish(WebKitURISchemeRequest* request, guint status, GBytes* bytes, const char* contentType) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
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

void finishAnswer(WebKitURISchemeRequest* request, BridgeAnswer answer) {
  switch (answer.kind) {
    case BridgeAnswer::Kind::Json: {
      const std::string text = answer.json.dump();
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      finish(request, 200, bytes, "application/json");
      g_bytes_unref(bytes);
      return;
    }
    case BridgeAnswer::Kind::Bytes: {
      auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(answer.bytes));
      const auto* data = owned->data();
      const auto size = owned->size();
      GBytes* bytes = g_bytes_new_with_free_func(
          data, size,
          [](gpointer p) {
            std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(p));
          },
          owned.release());
      finish(request, 200, bytes, "application/octet-stream");
      g_bytes_unref(bytes);
      return;
    }
    case BridgeAnswer::Kind::Rejection: {
      GBytes* bytes = g_bytes_new(answer.text.data(), answer.text.size());
      finish(request, 400, bytes, "text/plain; charset=utf-8");
      g_bytes_unref(bytes);
      return;
    }
  }
}

bool readBody(WebKitURISchemeRequest* request, std::vector<std::uint8_t>& out) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) return true;
  std::vector<std::uint8_t> buffer(256 * 1024);
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(body, buffer.data(), buffer.size(), &read, nullptr, nullptr)) {
      g_object_unref(body);
      return false;
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read));
    if (out.size() > kMaxBodyBytes) {
      g_object_unref(body);
      return false;
    }
    if (read < buffer.size()) break;
  }
  g_object_unref(body);
  return true;
}

}  // namespace

IpcScheme::IpcScheme(const Bridge& bridge) : bridge_(bridge) {}

void IpcScheme::install(WebKitWebContext* webContext, std::function<WebKitWebView*()> mainView) {
  mainView_ = std::move(mainView);
  webkit_web_context_register_uri_scheme(webContext, "ipc", &IpcScheme::onRequest, this, nullptr);
}

void IpcScheme::onRequest(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<IpcScheme*>(self)->handle(request);
}

void IpcScheme::handle(WebKitURISchemeRequest* request) {
  BridgeCall call;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr) {
    call.origin = origin;
  }
  call.fromMainView = webkit_uri_scheme_request_get_web_view(request) == mainView_();
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  call.command = percentDecode(path.starts_with("/") ? path.substr(1) : path);

  if (method != nullptr && std::string(method) == "OPTIONS") {
    GBytes* empty = g_bytes_new(nullptr, 0);
    finish(request, 204, empty, "text/plain");
    g_bytes_unref(empty);
    return;
  }
  // Checked before the body is even read: WebKit runs a request that CORS later hides.
  if (!call.fromMainView || call.origin != kAppOrigin) {
    finishAnswer(request, BridgeAnswer::reject("caller not allowed"));
    return;
  }

  std::vector<std::uint8_t> body;
  if (!readBody(request, body)) {
    finishAnswer(request, BridgeAnswer::reject("request body could not be read or is too large"));
    return;
  }
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  call.raw = type != nullptr && std::string(type) == "application/octet-stream";
  if (call.raw) {
    call.body = std::move(body);
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer user) {
          std::string key = name;
          for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          (*static_cast<std::map<std::string, std::string>*>(user))[key] = value;
        },
        &call.headers);
  } else if (!body.empty()) {
    call.args = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (call.args.is_discarded() || !call.args.is_object()) {
      finishAnswer(request, BridgeAnswer::reject("invalid args for command `" + call.command +
                                                 "`: the arguments must be a JSON object"));
      return;
    }
  }

  RequestRef kept = keep(request);
  bridge_.dispatch(std::move(call),
                   [kept](BridgeAnswer answer) { finishAnswer(kept.get(), std::move(answer)); });
}

}  // namespace vorn
