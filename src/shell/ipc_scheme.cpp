#include "shell/ipc_scheme.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "common/percent.h"
#include "context/asset_serving.h"
#include "shell/glib_holders.h"
#include "shell/startup_trace.h"

namespace vorn {
namespace {

using RequestRef = std::shared_ptr<WebKitURISchemeRequest>;

RequestRef keep(WebKitURISchemeRequest* request) { return retained(request); }

// The header that carries a rejection's reason code; the page's bridge may read it.
constexpr const char* kReasonHeader = "Vorn-Reason";

void finish(WebKitURISchemeRequest* request, guint status, GBytes* bytes, const char* contentType,
            const std::string& reason = {}) {
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", contentType);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);
  soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!reason.empty()) {
    soup_message_headers_append(headers, kReasonHeader, reason.c_str());
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", kReasonHeader);
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finishAnswer(WebKitURISchemeRequest* request, BridgeAnswer answer) {
  switch (answer.kind) {
    case BridgeAnswer::Kind::Json: {
      // Encoded by the bridge, which turns a value that cannot be encoded into a rejection.
      const GBytesPtr bytes(g_bytes_new(answer.text.data(), answer.text.size()));
      finish(request, 200, bytes.get(), "application/json");
      return;
    }
    case BridgeAnswer::Kind::Bytes: {
      auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(answer.bytes));
      const auto* data = owned->data();
      const auto size = owned->size();
      const GBytesPtr bytes(g_bytes_new_with_free_func(
          data, size,
          [](gpointer p) {
            std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(p));
          },
          owned.release()));
      finish(request, 200, bytes.get(), "application/octet-stream");
      return;
    }
    case BridgeAnswer::Kind::Rejection: {
      const std::string text = utf8Lossy(answer.text);  // a command name may be any bytes
      const GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
      finish(request, 400, bytes.get(), "text/plain; charset=utf-8", answer.reason);
      return;
    }
  }
}

enum class BodyRead { Whole, TooLarge, Failed };

// Reads the body, stopping one byte past the limit. WebKit's body stream tells no length, so
// the bytes arrive in growing chunks, each moved into the one result buffer once the length is
// known and freed at once: every byte is copied once, and the memory held stays near the
// body's size instead of the up to three times that a doubling buffer needs.
BodyRead readBody(WebKitURISchemeRequest* request, std::size_t limit,
                  std::vector<std::uint8_t>& out) {
  const GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  if (!body) return BodyRead::Whole;
  const std::size_t cap = limit + 1;
  std::vector<std::vector<std::uint8_t>> chunks;
  std::size_t total = 0;
  std::size_t next = std::size_t{64} << 10;
  BodyRead result = BodyRead::Whole;
  while (total < cap) {
    std::vector<std::uint8_t> chunk(std::min(next, cap - total));
    gsize read = 0;
    if (!g_input_stream_read_all(body.get(), chunk.data(), chunk.size(), &read, nullptr, nullptr)) {
      result = BodyRead::Failed;
      break;
    }
    const bool ended = read < chunk.size();
    chunk.resize(read);
    total += read;
    if (read > 0) chunks.push_back(std::move(chunk));
    if (ended) break;
    next = std::min(next * 2, std::size_t{8} << 20);
  }
  if (result == BodyRead::Whole && total > limit) result = BodyRead::TooLarge;
  if (result != BodyRead::Whole) return result;
  if (chunks.size() == 1) {
    out = std::move(chunks.front());
    return result;
  }
  out.clear();
  out.reserve(total);
  for (auto& chunk : chunks) {
    out.insert(out.end(), chunk.begin(), chunk.end());
    chunk = {};
  }
  return result;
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
  traceStartup("ipc asked ", call.command);

  if (method != nullptr && std::string(method) == "OPTIONS") {
    finish(request, 204, GBytesPtr(g_bytes_new(nullptr, 0)).get(), "text/plain");
    return;
  }
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  call.raw = type != nullptr && std::string(type) == "application/octet-stream";
  // The caller, the grant and the command are checked before the body is even read: WebKit
  // runs a request that CORS later hides, and a body is only worth reading for a command
  // that exists.
  const Admission admission = bridge_.admit(call);
  if (!admission) {
    finishAnswer(request, BridgeAnswer::reject(admission.refusal));
    return;
  }
  // A raw body whose announced length is over the limit is refused unread too; one that turns
  // out longer than announced is read no further.
  const char* announced =
      call.raw && headers ? soup_message_headers_get_one(headers, kBodyLengthHeader) : nullptr;
  const Admission bounded = withAnnouncedLength(admission, call.command, announced);
  if (!bounded) {
    finishAnswer(request, BridgeAnswer::reject(bounded.refusal));
    return;
  }
  switch (readBody(request, bounded.maxBodyBytes, call.body)) {
    case BodyRead::Whole:
      break;
    case BodyRead::TooLarge:
      finishAnswer(request,
                   BridgeAnswer::reject(
                       announced ? "the request body of command " + call.command +
                                       " is longer than its announced length"
                                 : bodyTooLargeRefusal(call.command, admission.maxBodyBytes)));
      return;
    case BodyRead::Failed:
      finishAnswer(request, BridgeAnswer::reject("the request body of command " + call.command +
                                                 " could not be read"));
      return;
  }
  if (call.raw) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer user) {
          std::string key = name;
          for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          (*static_cast<std::map<std::string, std::string>*>(user))[key] = value;
        },
        &call.headers);
  }

  RequestRef kept = keep(request);
  std::string command = kStartupTraceBuilt ? call.command : std::string();
  bridge_.dispatch(std::move(call), [kept, command = std::move(command)](BridgeAnswer answer) {
    finishAnswer(kept.get(), std::move(answer));
    traceStartup("ipc answered ", command);
  });
}

}  // namespace vorn
