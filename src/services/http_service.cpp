/*
 * Runs HTTP transfers for the page on one background thread through a curl multi handle.
 * HttpService queues commands; Worker::loop runs them in order, drives curl and posts results back
 * to the callbacks. A request goes from create to send, then through one hop per redirect, until
 * its head is delivered with a new id under which the body is read. The transfer counts as open
 * until drop forgets it, and the end of the body, a failure and a cancellation all lead there.
 */
#include "services/http_service.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "common/text.h"
#include "services/body_frame.h"
#include "services/curl_loader.h"
#include "services/curl_setup.h"

namespace vorn {

namespace {

constexpr const char* kCancelled = "Request cancelled";

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using HeaderSlist = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator form makes texts of different length unequal without reading past the
  // shorter one. The casts matter because std::tolower is undefined for negative char values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// True for a non-empty run of visible ASCII without separators, the form required of methods and
// header names. "X-Id" passes; "X Id", "X:Id" and an empty text do not.
bool isToken(std::string_view text) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && kSeparators.find(c) == std::string_view::npos;
  });
}

bool isHeaderValue(std::string_view text) {
  // The explicit length 3 keeps the NUL in the searched set. A CR or LF would start another header
  // line, and a NUL would cut the value short once it is passed to curl as a C string.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Statuses whose response never has a body; the page reads none, so the host keeps none.
bool hasNoBody(long status) {
  return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

// Methods whose request may safely reach the server twice.
bool isSafeMethod(std::string_view method) {
  // The comparison is case-sensitive, so "get" counts as not repeatable and takes the more careful
  // path in startHop.
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE";
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Header bytes as the page's text: each byte is one character (Latin-1), as browsers read them.
std::string latin1ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      text += c;
    } else {
      // Latin-1 characters from 0x80 up take two UTF-8 bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9
      // (0x80 | 0x29). The result is therefore valid UTF-8 for any input bytes, which JSON output
      // needs.
      text += static_cast<char>(0xC0 | (u >> 6));
      text += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return text;
}

std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return std::nullopt;
  // curl allocated the text, so it is owned before the copy is made and gets freed with curl_free
  // even if the copy throws.
  CurlString owned(raw);
  return std::string(owned.get());
}

// The URL in the form curl will request, so that the scope check sees exactly that text.
// With a base, a relative reference is resolved against it.
std::optional<std::string> normalizedUrl(const std::string& text, const std::string* base) {
  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  // Setting the base first makes curl resolve the text below against it. Without a base, a
  // relative text fails to parse and is refused.
  if (base && curl_url_set(url.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  auto result = urlPart(url.get(), CURLUPART_URL);
  // The page's URLs are serialised ASCII; only a raw redirect location can be anything else.
  const auto printable = [](char c) { return c > 0x20 && c < 0x7F; };
  // Spaces, control characters and bytes from 0x7F up are refused, so a URL that passes can go
  // into JSON and messages unconverted.
  if (!result || !std::all_of(result->begin(), result->end(), printable)) return std::nullopt;
  return result;
}

// Scheme, host and port as one comparable text. The default port is filled in, so an https URL
// without a port has the same origin as one that names 443.
std::optional<std::string> originOf(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
  const auto host = urlPart(url.get(), CURLUPART_HOST);
  const auto port = urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return *scheme + "://" + *host + ":" + *port;
}

// Removes all entries with one of these names in any letter case, repeated headers included.
void removeHeaders(HttpHeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& header) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
      return equalsIgnoringCase(header.first, name);
    });
  });
}

// Received body bytes not yet read by the page.
class ByteQueue {
 public:
  std::size_t size() const { return bytes_.size() - start_; }
  bool empty() const { return size() == 0; }

  void append(const char* data, std::size_t count) {
    // Read bytes are erased only once they make up at least half of the vector, so the bytes moved
    // never outnumber those dropped. With 1000 stored and 600 read, 400 move to the front; with
    // 400 read, nothing moves yet.
    if (start_ > 0 && start_ >= bytes_.size() / 2) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
    const auto* first = reinterpret_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), first, first + count);
  }

  // The span points into the queue's own storage, so it has to be used before the next append or
  // pop. It is shorter than the limit when less is buffered.
  std::span<const std::uint8_t> front(std::size_t limit) const {
    return std::span<const std::uint8_t>(bytes_).subspan(start_, std::min(limit, size()));
  }

  // The count must not exceed size(), since start_ would otherwise pass the end. An emptied queue
  // starts again at zero and needs no compaction later.
  void pop(std::size_t count) {
    start_ += count;
    if (start_ == bytes_.size()) {
      bytes_.clear();
      start_ = 0;
    }
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t start_ = 0;
};

// Shared by all workers, because curl's global setup belongs to the process and not to one
// service.
std::once_flag curlInitialized;

}  // namespace

// Turns the page's configuration into a request and stops at the first bad field. For the optional
// fields null means the same as absent and leaves the default of HttpRequest in place; the URL is
// required. Only types and ranges are checked here, while method, header and URL syntax are left
// to create.
Result<HttpRequest> httpRequestFromJson(const nlohmann::json& config,
                                        std::vector<std::uint8_t> body) {
  using R = Result<HttpRequest>;
  if (!config.is_object()) return R::failure("clientConfig must be an object");
  HttpRequest request;
  request.body = std::move(body);

  if (const auto it = config.find("method"); it != config.end() && !it->is_null()) {
    if (!it->is_string()) return R::failure("clientConfig.method must be a text");
    request.method = it->get<std::string>();
  }
  const auto url = config.find("url");
  if (url == config.end() || !url->is_string()) {
    return R::failure("clientConfig.url must be a text");
  }
  request.url = url->get<std::string>();

  if (const auto it = config.find("headers"); it != config.end() && !it->is_null()) {
    if (!it->is_array()) return R::failure("clientConfig.headers must be a list of pairs");
    for (const auto& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return R::failure("clientConfig.headers must be a list of [name, value] texts");
      }
      request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (const auto it = config.find("maxRedirections"); it != config.end() && !it->is_null()) {
    // Negative numbers and fractions are not unsigned integers in the JSON library, so -1 and 2.5
    // both fail here. The upper bound keeps the conversion to 32 bits exact.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) {
      return R::failure("clientConfig.maxRedirections must be a whole number from 0");
    }
    request.maxRedirections = it->get<std::uint32_t>();
  }
  if (const auto it = config.find("connectTimeout"); it != config.end() && !it->is_null()) {
    // The range is tested on the double before the cast, because converting a negative, infinite
    // or too large value to an integer is undefined. A fraction is cut off: 1500.9 becomes 1500.
    const bool valid = it->is_number() && std::isfinite(it->get<double>()) &&
                       it->get<double>() >= 0 && it->get<double>() < 1e15;
    if (!valid) return R::failure("clientConfig.connectTimeout must be a number of milliseconds");
    request.connectTimeoutMs = static_cast<std::uint64_t>(it->get<double>());
  }
  return R::success(std::move(request));
}

nlohmann::json httpResponseHeadToJson(const HttpResponseHead& head) {
  // Starts as an array so that a head without headers gives an empty list and not null. Pairs keep
  // the order and the repeated names that an object would lose.
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& [name, value] : head.headers) {
    headers.push_back({latin1ToUtf8(name), latin1ToUtf8(value)});
  }
  // The URL needs no conversion because normalizedUrl let only printable ASCII through. The rid is
  // the body's id, which differs from the request id.
  return {{"status", head.status},
          {"statusText", latin1ToUtf8(head.statusText)},
          {"url", head.url},
          {"headers", std::move(headers)},
          {"rid", head.bodyId}};
}

// Owns the multi handle and every transfer. Only the command queue is shared with the owner's
// thread; the transfers are touched on the worker thread alone (and, after the join, by the
// destructor).
class HttpService::Worker {
 public:
  Worker(Post post, ScopeCheck scopeCheck, Options options)
      : post_(std::move(post)), scopeCheck_(std::move(scopeCheck)), options_(std::move(options)) {
    std::call_once(curlInitialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // The thread starts last, when the handle its loop uses exists. A throw before that leaves no
    // thread to join.
    multi_.reset(curl_multi_init());
    if (!multi_) {
      std::string why;
      throw std::runtime_error(loadCurl(&why) ? "could not create the HTTP client" : why);
    }
    thread_ = std::thread([this] { loop(); });
  }

  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      // The loop tests this flag before it takes new commands, so commands still queued are
      // discarded. Callbacks still waiting in transfers are destroyed without being called.
      stopping_ = true;
    }
    // Without the wake-up the thread still ends within the poll's second.
    (void)curl_multi_wakeup(multi_.get());
    thread_.join();
    // Runs after the join, when no other thread uses curl's handles. An easy handle has to leave
    // the multi handle before it is freed.
    for (auto& [id, transfer] : transfers_) {
      if (transfer->inMulti) detach(transfer->easy.get());
    }
    transfers_.clear();
  }

  // Called by create on the owner's thread and by advance on the worker thread, hence atomic.
  // Request and body ids come from this one counter, so the two kinds never share a number.
  std::uint64_t nextId() { return nextId_.fetch_add(1); }

  // Counts a new transfer in, unless the open ones are at the limit. Owner's thread.
  bool reserve() {
    // The limit is tested again whenever the exchange fails, since a failed exchange reloads the
    // count. With a limit of 2 and one transfer open, two competing callers cannot both get the
    // last place. drop gives the place back.
    std::size_t open = open_.load();
    do {
      if (open >= options_.maxOpenTransfers) return false;
    } while (!open_.compare_exchange_weak(open, open + 1));
    return true;
  }
  std::size_t maxOpen() const { return options_.maxOpenTransfers; }

  // Commands run in the order they were queued, which is why a send queued after its create finds
  // the transfer.
  void enqueue(Task command) {
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(std::move(command));
    }
    // Without the wake-up the command still runs within the poll's second.
    (void)curl_multi_wakeup(multi_.get());
  }

  // Stores the request without starting it; nothing goes on the network before send. Its place was
  // already counted by reserve.
  void add(std::uint64_t id, HttpRequest request) {
    auto transfer = std::make_unique<Transfer>();
    transfer->worker = this;
    transfer->requestId = id;
    // Read before the request is moved away on the next line.
    transfer->maxRedirections = request.maxRedirections.value_or(options_.defaultMaxRedirections);
    transfer->request = std::move(request);
    transfers_.emplace(id, std::move(transfer));
  }

  void send(std::uint64_t requestId, HeadCallback done) {
    Transfer* transfer = findRequest(requestId);
    // A second send of the same id is refused here, since it would replace the callback and the
    // handle of the running transfer.
    if (!transfer || transfer->sent) {
      answer(std::move(done),
             Result<HttpResponseHead>::failure("no request waiting to be sent with id " +
                                               std::to_string(requestId)));
      return;
    }
    transfer->sent = true;
    // Stored before the hop starts, so that a failed start is reported to this callback by drop.
    transfer->headCallback = std::move(done);
    if (const Status started = startHop(*transfer); !started) drop(*transfer, started.error());
  }

  void read(std::uint64_t bodyId, ChunkCallback done) {
    const auto body = bodies_.find(bodyId);
    if (body == bodies_.end()) {
      answer(std::move(done), Result<std::vector<std::uint8_t>>::failure(
                                  "no open response body with id " + std::to_string(bodyId)));
      return;
    }
    // The lookup cannot miss, because drop removes the body id and the transfer together.
    Transfer& transfer = *transfers_.at(body->second);
    // Several reads may wait at once and are answered in order of arrival. advance may destroy the
    // transfer, so the reference is not used after it.
    transfer.reads.push_back(std::move(done));
    advance(transfer);
  }

  void cancelRequest(std::uint64_t requestId) {
    // The request id stays valid after the head has been delivered, so this also ends a body that
    // is being read. An unknown id does nothing.
    if (Transfer* transfer = findRequest(requestId)) drop(*transfer, kCancelled);
  }

  void cancelBody(std::uint64_t bodyId) {
    if (const auto body = bodies_.find(bodyId); body != bodies_.end()) {
      drop(*transfers_.at(body->second), kCancelled);
    }
  }

  void cancelAll() {
    while (!transfers_.empty()) drop(*transfers_.begin()->second, kCancelled);
  }

 private:
  // The state of one request over all its hops. It lives behind a unique_ptr, so its address stays
  // fixed while curl holds pointers to it and to its fields.
  struct Transfer {
    Worker* worker = nullptr;
    std::uint64_t requestId = 0;
    // Zero until the head is delivered; real ids start at 1.
    std::uint64_t bodyId = 0;
    HttpRequest request;  // method, URL, headers and body of the current hop
    std::uint32_t maxRedirections = 0;
    std::uint32_t redirectsFollowed = 0;

    // Declared before the easy handle, so the handle is destroyed first, while the list and the
    // request body it points to still exist.
    HeaderSlist headerList;
    CurlEasy easy;
    bool inMulti = false;
    char errorText[CURL_ERROR_SIZE] = {};

    // The head of the current hop, as the callbacks see it.
    int status = 0;
    std::string statusText;
    HttpHeaderList headers;
    bool headComplete = false;
    std::optional<std::string> redirectLocation;
    // Set in a header callback, where the transfer must not be dropped; finished reads it once
    // curl has let go.
    std::optional<std::string> hopFailure;

    bool sent = false;
    HeadCallback headCallback;
    bool headDelivered = false;
    ByteQueue body;
    // Set when onBody refused data and cleared by advance when the buffer has room again.
    bool paused = false;
    bool ended = false;
    std::optional<std::string> bodyFailure;
    std::deque<ChunkCallback> reads;
  };

  template <typename Callback, typename Value>
  void answer(Callback callback, Value value) {
    // Posts the callback instead of calling it here on the worker thread. The value moves into the
    // task, so it outlives the transfer it came from.
    post_([callback = std::move(callback), value = std::move(value)]() { callback(value); });
  }

  Transfer* findRequest(std::uint64_t requestId) {
    const auto it = transfers_.find(requestId);
    return it == transfers_.end() ? nullptr : it->second.get();
  }

  // Called from inside curl's callbacks, where dropping a transfer would free a handle curl is
  // still using. Only the id is noted, so a transfer gone by the time of advanceTouched is simply
  // not found, and a repeated id does no harm.
  void touch(const Transfer& transfer) { touched_.push_back(transfer.requestId); }

  void loop() {
    while (true) {
      std::vector<Task> commands;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        // Swapping the queue out lets the commands run without the lock, so the owner's thread can
        // queue more meanwhile.
        commands.swap(commands_);
      }
      for (auto& command : commands) command();
      int running = 0;
      if (const CURLMcode code = curl_multi_perform(multi_.get(), &running); code != CURLM_OK) {
        failAll(code);
        continue;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        // Both values are read before the call, because the message does not outlive the removal
        // of its handle from the multi handle.
        if (message->msg == CURLMSG_DONE) finished(message->easy_handle, message->data.result);
      }
      advanceTouched();
      // Waits for network activity, a wake-up or one second, whichever comes first.
      if (const CURLMcode code = curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
          code != CURLM_OK) {
        failAll(code);
      }
    }
  }

  // Takes a transfer out of the multi handle. That fails only for a handle that is not in it,
  // which leaves nothing to undo.
  void detach(CURL* easy) { (void)curl_multi_remove_handle(multi_.get(), easy); }

  // The multi handle itself failed: every transfer ends with why, and the next one starts anew.
  void failAll(CURLMcode code) {
    const std::string why = std::string("the HTTP client failed: ") + curl_multi_strerror(code);
    while (!transfers_.empty()) drop(*transfers_.begin()->second, why);
    // Not a busy loop when the failure persists.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  void advanceTouched() {
    while (!touched_.empty()) {
      std::vector<std::uint64_t> ids;
      // Resuming a download inside advance can call onBody at once, which adds to touched_.
      // Iterating over a separate list keeps that from invalidating the loop, and the outer loop
      // picks up the additions.
      ids.swap(touched_);
      for (const auto id : ids) {
        if (Transfer* transfer = findRequest(id)) advance(*transfer);
      }
    }
  }

  // Sets up a fresh handle for the request's current URL, method, headers and body, and adds it to
  // the multi handle. On failure the caller has to drop the transfer. Connections are kept by the
  // multi handle, so a new easy handle can still reuse one.
  Status startHop(Transfer& t) {
    // Frees the previous hop's handle while the header list it points to still exists.
    t.easy.reset(curl_easy_init());
    if (!t.easy) return Status::failure("could not start an HTTP transfer");
    // The head fields belong to a single hop and are cleared, so nothing from a redirect response
    // leaks into the final head.
    t.status = 0;
    t.statusText.clear();
    t.headers.clear();
    t.headComplete = false;
    t.redirectLocation.reset();
    t.errorText[0] = '\0';

    HeaderSlist list;
    // A page-set Expect header is noted here so that it is kept and not suppressed below.
    bool hasExpect = false;
    for (const auto& [name, value] : t.request.headers) {
      hasExpect = hasExpect || equalsIgnoringCase(name, "expect");
      // curl drops a header written "Name:"; "Name;" sends it with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      curl_slist* grown = curl_slist_append(list.get(), line.c_str());
      if (!grown) return Status::failure("could not start an HTTP transfer");
      // On success the new pointer already covers the old list, so ownership is given up first;
      // reset alone would free nodes still in use. On failure the old list is untouched and freed
      // by its owner.
      list.release();
      list.reset(grown);
    }
    // Without this curl waits for "100 Continue" before large bodies.
    if (!hasExpect) {
      curl_slist* grown = curl_slist_append(list.get(), "Expect:");
      if (!grown) return Status::failure("could not start an HTTP transfer");
      list.release();
      list.reset(grown);
    }
    // curl does not copy this list, so it has to live as long as the handle.
    t.headerList = std::move(list);

    CURL* easy = t.easy.get();
    // The scope check is the barrier, so the options that keep a request to the checked host
    // (the protocol list, no proxy, the certificate checks) all have to take.
    CurlOptions options(easy);
    options.setBasics({.url = t.request.url.c_str(),
                       .protocols = "http,https",
                       .errorText = t.errorText,
                       .extraCaFile = options_.extraCaFile.c_str(),
                       .connectTimeoutMs = t.request.connectTimeoutMs});
    // Lets finished get back from a curl handle to its transfer.
    options.set(CURLOPT_PRIVATE, &t);
    // Redirects are followed here, hop by hop, so that each target passes the scope first.
    options.set(CURLOPT_FOLLOWLOCATION, 0L);
    options.set(CURLOPT_SSL_VERIFYPEER, 1L);
    options.set(CURLOPT_SSL_VERIFYHOST, 2L);
    options.set(CURLOPT_HTTPHEADER, t.headerList.get());
    options.set(CURLOPT_HEADERFUNCTION, &Worker::onHeader);
    options.set(CURLOPT_HEADERDATA, &t);
    options.set(CURLOPT_WRITEFUNCTION, &Worker::onBody);
    options.set(CURLOPT_WRITEDATA, &t);

    const std::string& method = t.request.method;
    // When a reused connection closes before any answer, curl sends the request again on a
    // fresh one by itself; the server may well have acted on the first. A request that is not
    // safe to repeat therefore goes on a connection of its own and reaches the network once.
    if (!isSafeMethod(method)) {
      options.set(CURLOPT_FRESH_CONNECT, 1L);
      options.set(CURLOPT_FORBID_REUSE, 1L);
    }
    if (method == "HEAD") {
      // Tells curl not to wait for a body, which a HEAD answer announces but does not send. A body
      // given with HEAD is not sent.
      options.set(CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && t.request.body.empty()) {
      options.set(CURLOPT_HTTPGET, 1L);
    } else {
      // A POST without a body still goes out as one of length 0, while an empty DELETE sets only
      // the method name. A PUT with a body uses the post fields and then replaces the method name,
      // as does a GET with a body.
      if (!t.request.body.empty() || method == "POST") {
        // Not copied: the body lives in the transfer as long as the handle. Never null, which
        // would make curl read the body from standard input.
        static const char kNoBody[] = "";
        const void* bytes =
            t.request.body.empty() ? static_cast<const void*>(kNoBody) : t.request.body.data();
        options.set(CURLOPT_POSTFIELDS, bytes);
        options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
      }
      if (method != "POST") options.set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // Tested before the handle joins the multi handle, so a hop whose setup failed sends nothing.
    if (options.result() != CURLE_OK) {
      return Status::failure(std::string("could not set up the HTTP transfer: ") +
                             curl_easy_strerror(options.result()));
    }

    if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
      return Status::failure("could not start an HTTP transfer");
    }
    // Tells drop and the destructor that the handle must be detached before it is freed.
    t.inMulti = true;
    return Status::success();
  }

  // curl calls this with one header line at a time, not ended by a NUL. Returning anything but the
  // full size makes curl end the transfer.
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t total = size * count;
    if (t.headComplete) return total;  // trailers
    std::string_view line(data, total);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
      // A new head (after an informational one): keep only the last.
      t.headers.clear();
      // The reason is what follows the second space: in "HTTP/1.1 404 Not Found" the spaces are at
      // 8 and 12, leaving "Not Found". A line without a second space gives an empty text.
      const auto codeStart = line.find(' ');
      const auto reasonStart =
          codeStart == std::string_view::npos ? codeStart : line.find(' ', codeStart + 1);
      t.statusText =
          reasonStart == std::string_view::npos ? "" : std::string(line.substr(reasonStart + 1));
      return total;
    }
    if (!line.empty()) {
      // A line that begins with a blank continues the previous header's value. This is tested
      // before the colon, since a continuation may contain one too.
      if ((line.front() == ' ' || line.front() == '\t') && !t.headers.empty()) {
        t.headers.back().second += " ";
        t.headers.back().second += trimmed(line, " \t");
      } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // Splits at the first colon only, so a value may contain others. A line without a colon is
        // skipped.
        t.headers.emplace_back(std::string(line.substr(0, colon)),
                               std::string(trimmed(line.substr(colon + 1), " \t")));
      }
      return total;
    }

    // An empty line ends a head. Informational heads are passed over and a later one replaces
    // them, except 101, after which no other head follows.
    long status = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200 && status != 101) return total;
    t.status = static_cast<int>(status);
    // With a limit of 0 a redirect is not followed but handed to the page as an ordinary response,
    // and so is one without a Location header.
    if (isRedirect(status) && t.maxRedirections > 0) {
      const auto location = std::find_if(t.headers.begin(), t.headers.end(), [](const auto& h) {
        return equalsIgnoringCase(h.first, "location");
      });
      if (location != t.headers.end()) {
        // With a limit of 2, two redirects are followed and a third fails the request.
        if (t.redirectsFollowed >= t.maxRedirections) {
          t.hopFailure = "too many redirects (more than " + std::to_string(t.maxRedirections) +
                         "): " + t.request.url;
        } else {
          t.redirectLocation = location->second;
        }
        return 0;  // the redirect's own body is not wanted: end this hop here
      }
    }
    t.headComplete = true;
    t.worker->touch(t);
    return total;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // Back-pressure: curl keeps this data and offers it again after curl_easy_pause.
    if (t.body.size() >= t.worker->options_.maxBufferedBodyBytes) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // The limit is tested before the data is added, so the buffer can exceed it by one piece from
    // curl.
    t.body.append(data, size * count);
    t.worker->touch(t);
    return size * count;
  }

  void finished(CURL* easy, CURLcode result) {
    Transfer* found = nullptr;
    // The pointer stays valid because a transfer's handle is detached before the transfer is
    // destroyed.
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &found);
    if (!found) return;
    Transfer& t = *found;
    detach(easy);
    t.inMulti = false;

    // These two come before the result is looked at: onHeader ended the hop on purpose, so curl
    // reports an error for it that must not reach the page.
    if (t.hopFailure) return drop(t, *t.hopFailure);
    if (t.redirectLocation) return followRedirect(t);
    if (result == CURLE_OK && !t.headComplete) return drop(t, "the server sent no response head");
    if (result == CURLE_OK) {
      t.ended = true;
    } else {
      // curl's detailed text is preferred when it wrote one. After the head this failure is only
      // stored, so that bytes already buffered can still be read before it is reported.
      t.bodyFailure = t.errorText[0] != '\0' ? std::string(t.errorText)
                                             : std::string(curl_easy_strerror(result));
      if (!t.headComplete) return drop(t, *t.bodyFailure);
    }
    // The network side is released now, while the buffered body stays readable. The transfer
    // remains open until the page reads to the end or cancels.
    t.easy.reset();
    t.headerList.reset();
    advance(t);
  }

  void followRedirect(Transfer& t) {
    const std::string location = *t.redirectLocation;
    // Resolved against the current hop's URL, not the first one, so a relative location follows
    // the chain.
    const auto target = normalizedUrl(location, &t.request.url);
    if (!target) return drop(t, "invalid redirect location: " + latin1ToUtf8(location));
    // Runs on the worker thread, while create makes the same check on its caller's thread, so the
    // check has to work from both.
    if (auto refusal = scopeCheck_(*target)) return drop(t, *refusal);

    // A 303 after PUT becomes GET, and so does a 301 or 302 after POST. A 302 after PUT and a 307
    // or 308 after POST keep method and body; HEAD stays HEAD.
    const bool toGet =
        (t.status == 303 && t.request.method != "GET" && t.request.method != "HEAD") ||
        ((t.status == 301 || t.status == 302) && t.request.method == "POST");
    if (toGet) {
      t.request.method = "GET";
      t.request.body.clear();
      // These headers describe the body that was just removed.
      removeHeaders(t.request.headers,
                    {"content-type", "content-encoding", "content-language", "content-location"});
    }
    // Credentials meant for one origin never travel to another.
    if (originOf(*target) != originOf(t.request.url)) {
      // Removed from the stored request, so they do not come back if a later hop returns to the
      // first origin.
      removeHeaders(t.request.headers, {"authorization", "cookie", "proxy-authorization"});
    }
    // Replaced only after the origins were compared, which needs the old URL.
    t.request.url = *target;
    ++t.redirectsFollowed;
    if (const Status started = startHop(t); !started) drop(t, started.error());
  }

  // Delivers what the transfer has for its waiting callbacks and resumes a paused download.
  void advance(Transfer& t) {
    if (t.headComplete && !t.headDelivered) {
      t.headDelivered = true;
      // The id is registered before the head is posted, so a read that arrives right after it
      // finds the body.
      t.bodyId = nextId();
      bodies_.emplace(t.bodyId, t.requestId);
      answer(std::move(t.headCallback),
             Result<HttpResponseHead>::success(
                 {t.status, t.statusText, t.request.url, t.headers, t.bodyId}));
      // A moved-from callback may still test as set, and drop would then answer it a second time.
      t.headCallback = nullptr;
      if (hasNoBody(t.status)) return drop(t, "the response has no body");
    }
    while (!t.reads.empty()) {
      // Buffered bytes come before the end or a failure, so nothing received is lost. With 10
      // bytes, a chunk limit of 4 and four waiting reads, three get 4, 4 and 2 bytes and the
      // fourth waits.
      if (!t.body.empty()) {
        const auto chunk = t.body.front(options_.maxChunkBytes);
        answer(std::move(t.reads.front()),
               Result<std::vector<std::uint8_t>>::success(encodeBodyChunk(chunk)));
        // Popped only after encoding, because the chunk points into the queue.
        t.body.pop(chunk.size());
        t.reads.pop_front();
      } else if (t.ended) {
        answer(std::move(t.reads.front()),
               Result<std::vector<std::uint8_t>>::success(encodeBodyEnd()));
        t.reads.pop_front();
        // The end marker is given once. Any further waiting reads are answered with this failure,
        // and later ones find no such body.
        return drop(t, "the body has ended");
      } else if (t.bodyFailure) {
        return drop(t, *t.bodyFailure);
      } else {
        break;
      }
    }
    if (t.paused && t.easy && t.body.size() < options_.maxBufferedBodyBytes) {
      // Cleared before the call, because curl may hand over data at once and onBody may pause
      // again. Clearing it afterwards would erase that new pause and leave the download stuck.
      t.paused = false;
      if (const CURLcode code = curl_easy_pause(t.easy.get(), CURLPAUSE_CONT); code != CURLE_OK) {
        // A transfer left paused would never end.
        return drop(t, std::string("the download could not go on: ") + curl_easy_strerror(code));
      }
    }
  }

  // Answers every waiting callback with `reason` and forgets the transfer.
  void drop(Transfer& t, const std::string& reason) {
    if (t.headCallback)
      answer(std::move(t.headCallback), Result<HttpResponseHead>::failure(reason));
    for (auto& read : t.reads) {
      answer(std::move(read), Result<std::vector<std::uint8_t>>::failure(reason));
    }
    // Detached first, since erasing the transfer below frees the handle.
    if (t.inMulti) detach(t.easy.get());
    if (t.bodyId != 0) bodies_.erase(t.bodyId);
    // Destroys the transfer, so neither it nor the reason, which may be one of its own strings,
    // can be used after this.
    transfers_.erase(t.requestId);
    open_.fetch_sub(1);
  }

  const Post post_;
  const ScopeCheck scopeCheck_;
  const Options options_;
  std::atomic<std::uint64_t> nextId_{1};
  std::atomic<std::size_t> open_{0};

  // Guards the command queue and the stop flag.
  std::mutex mutex_;
  std::vector<Task> commands_;
  bool stopping_ = false;

  // Declared before the transfers, so it is destroyed after their handles.
  CurlMulti multi_;
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;  // by request id
  std::map<std::uint64_t, std::uint64_t> bodies_;                 // body id to request id
  std::vector<std::uint64_t> touched_;
  std::thread thread_;
};

HttpService::HttpService(Post post, ScopeCheck scopeCheck, Options options)
    : post_(std::move(post)), options_(std::move(options)), scopeCheck_(std::move(scopeCheck)) {}

HttpService::Worker* HttpService::worker(std::string& failure) {
  // The worker and its thread are created by the first request that passes the checks. A failure
  // leaves worker_ empty, so the next create tries again.
  if (!worker_) {
    try {
      worker_ = std::make_unique<Worker>(post_, scopeCheck_, options_);
    } catch (const std::exception& e) {
      failure = e.what();
      return nullptr;
    }
  }
  return worker_.get();
}

HttpService::HttpService(Post post, ScopeCheck scopeCheck)
    : HttpService(std::move(post), std::move(scopeCheck), Options{}) {}

// Defined here, where Worker is a complete type. It waits for the worker thread to finish.
HttpService::~HttpService() = default;

Result<std::uint64_t> HttpService::create(HttpRequest request) {
  using R = Result<std::uint64_t>;
  // All checks run on the caller's thread before a place is reserved, so a refused request costs
  // nothing and its error is returned directly.
  if (!isToken(request.method)) return R::failure("invalid HTTP method: " + request.method);
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name)) return R::failure("invalid header name: " + name);
    if (!isHeaderValue(value)) return R::failure("invalid value of header " + name);
  }
  // Framing and the target host are the client's: a page-set Host would reach another site
  // than the one the scope allowed, and a Content-Length of its own would break framing.
  removeHeaders(request.headers, {"host", "content-length", "transfer-encoding"});

  const auto url = normalizedUrl(request.url, nullptr);
  if (!url) return R::failure("invalid URL: " + request.url);
  if (auto refusal = scopeCheck_(*url)) return R::failure(std::move(*refusal));
  // The normalised text that passed the scope check replaces the page's own, so exactly that text
  // is requested.
  request.url = *url;

  std::string failure;
  Worker* const w = worker(failure);
  if (!w) return R::failure(std::move(failure));
  if (!w->reserve()) {
    return R::failure("too many open HTTP requests (at most " + std::to_string(w->maxOpen()) +
                      "): read or cancel the earlier ones first");
  }
  const std::uint64_t id = w->nextId();
  // The id is returned before this runs. The plain pointer is enough, because the worker joins its
  // thread before it goes away and runs nothing after that.
  w->enqueue([w, id, request = std::move(request)]() mutable { w->add(id, std::move(request)); });
  return R::success(id);
}

// Without a worker no request was ever made, so there is nothing to send, read or cancel.
void HttpService::send(std::uint64_t requestId, HeadCallback done) {
  if (!worker_) {
    // Posted like an answer from the worker, so the callback takes the same route in both cases.
    post_([done = std::move(done), requestId] {
      done(Result<HttpResponseHead>::failure("no request waiting to be sent with id " +
                                             std::to_string(requestId)));
    });
    return;
  }
  worker_->enqueue([w = worker_.get(), requestId, done = std::move(done)]() mutable {
    w->send(requestId, std::move(done));
  });
}

void HttpService::readBody(std::uint64_t bodyId, ChunkCallback done) {
  if (!worker_) {
    post_([done = std::move(done), bodyId] {
      done(Result<std::vector<std::uint8_t>>::failure("no open response body with id " +
                                                      std::to_string(bodyId)));
    });
    return;
  }
  worker_->enqueue([w = worker_.get(), bodyId, done = std::move(done)]() mutable {
    w->read(bodyId, std::move(done));
  });
}

void HttpService::cancelRequest(std::uint64_t requestId) {
  // Queued behind earlier commands, so a send made just before is started first and then answered
  // as cancelled.
  if (worker_) worker_->enqueue([w = worker_.get(), requestId] { w->cancelRequest(requestId); });
}

void HttpService::cancelBody(std::uint64_t bodyId) {
  if (worker_) worker_->enqueue([w = worker_.get(), bodyId] { w->cancelBody(bodyId); });
}

void HttpService::cancelAll() {
  // Ends the transfers created before this call; those created afterwards are queued behind it and
  // stay.
  if (worker_) worker_->enqueue([w = worker_.get()] { w->cancelAll(); });
}

}  // namespace vorn
