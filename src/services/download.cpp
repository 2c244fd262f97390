/*
 * Fetches an https address by driving a single curl transfer in a loop on the calling thread. The
 * header and data callbacks run inside curl's perform step and share one Transfer record with the
 * loop: they note when bytes arrive, enforce the size limit, feed the sink and leave a reason when
 * they stop the transfer. Between steps the loop looks at the stop flag and the time limits. Once
 * it ends, the most specific reason for a failure is reported first. The in-memory variant is the
 * same download with a sink that appends to a vector.
 */
#include "services/download.h"

#include <curl/curl.h>

#include "services/curl_loader.h"
#include "services/curl_setup.h"

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;

// Lives on the stack of downloadHttpsTo while curl holds its address. The callbacks run on the
// same thread as the loop, so no lock is needed.
struct Transfer {
  const DownloadSink* sink = nullptr;
  // Body bytes that passed the size limit, error pages not included.
  std::uint64_t received = 0;
  const DownloadHooks* hooks = nullptr;
  std::size_t maxBytes = 0;
  bool startedSent = false;
  std::optional<std::string> refused;  // why the transfer was ended from a callback
  bool answered = false;               // a byte of the answer has arrived
  // Set by the callbacks and read only once answered is true, so its initial value is never
  // compared.
  Clock::time_point lastByte;
  CURL* curl = nullptr;
};

// Called for each piece of the body and once more after the loop, so the flag keeps the hook to
// one call. curl reports an unknown length as -1, which becomes an empty optional; a length of 0
// is passed on as 0.
void sendStarted(Transfer& t) {
  if (t.startedSent) return;
  t.startedSent = true;
  if (!t.hooks->started) return;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.hooks->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                               : std::nullopt);
}

// curl calls this for each header line, including those of redirects. Returning anything but n
// makes curl end the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.answered = true;
  t.lastByte = Clock::now();
  // At the end of a final head, the announced length is known before any of the body.
  const bool headEnd = (n == 2 && data[0] == '\r') || (n == 1 && data[0] == '\n');
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // Only the blank line that closes a 2xx head goes on to the limit, so the length of a redirect
  // or an error page is not held against it.
  if (!headEnd || status < 200 || status >= 300) return n;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // The sign is tested before the cast, which would turn -1 into a huge number. With a limit of
  // 1000, an announced 1000 passes and 1001 is refused; an unknown length is left to onData.
  if (length >= 0 && static_cast<std::uint64_t>(length) > t.maxBytes) {
    t.refused = "the server announced " + std::to_string(length) + " bytes, more than the " +
                std::to_string(t.maxBytes) + " allowed";
    return 0;
  }
  return n;
}

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.lastByte = Clock::now();
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // Claiming the bytes lets the transfer finish normally; the status becomes the failure after the
  // loop, and neither the sink nor the hooks see the page.
  if (status >= 400) return n;  // an error page is read and dropped
  sendStarted(t);
  // Tested before the sink is called, so it never gets more than the limit in total. With a limit
  // of 100 and 90 received, a piece of 10 is taken and a piece of 11 is refused whole.
  if (t.received + n > t.maxBytes) {
    t.refused = "the download is larger than " + std::to_string(t.maxBytes) + " bytes";
    return 0;
  }
  t.received += n;
  if (const Status kept = (*t.sink)({reinterpret_cast<const std::uint8_t*>(data), n}); !kept) {
    t.refused = kept.error();
    return 0;
  }
  // Runs after the sink has accepted the piece, so progress counts only bytes that were kept.
  if (t.hooks->chunk) t.hooks->chunk(n);
  return n;
}

// Whole seconds are shortened, the rest stays exact: 30000 ms gives "30 s", 1500 ms gives "1500
// ms".
std::string seconds(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

}  // namespace

// The hooks may be empty, but the sink is called without a test and must hold a function.
Status downloadHttpsTo(const std::string& url, const std::string& extraCaFile,
                       const DownloadSink& sink, const DownloadHooks& hooks,
                       const DownloadLimits& limits) {
  using R = Status;
  CurlEasy curl(curl_easy_init());
  CurlMulti multi(curl_multi_init());
  // The curl calls forward to a library loaded on first use, so a null handle may mean that it
  // could not be loaded. Asking the loader again gives that reason; if it is loaded, the general
  // text is used.
  if (!curl || !multi) {
    std::string why;
    return R::failure(loadCurl(&why) ? "the download could not start" : why);
  }
  Transfer t;
  t.sink = &sink;
  t.hooks = &hooks;
  t.maxBytes = limits.maxBytes;
  t.curl = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  CurlOptions options(c);
  options.setBasics({.url = url.c_str(),
                     .protocols = "https",
                     .errorText = error,
                     .extraCaFile = extraCaFile.c_str(),
                     .connectTimeoutMs = limits.connect.count() > 0
                                             ? std::optional<std::uint64_t>(limits.connect.count())
                                             : std::nullopt});
  // curl keeps a separate protocol list for redirects, so it is narrowed to https as well.
  options.set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  options.set(CURLOPT_FOLLOWLOCATION, 1L);
  options.set(CURLOPT_MAXREDIRS, 10L);
  options.set(CURLOPT_HEADERFUNCTION, &onHeader);
  options.set(CURLOPT_HEADERDATA, &t);
  options.set(CURLOPT_WRITEFUNCTION, &onData);
  options.set(CURLOPT_WRITEDATA, &t);
  // The first option that failed is remembered, so this one test covers them all, before anything
  // is sent.
  if (options.result() != CURLE_OK) {
    return R::failure(std::string("the download could not be set up: ") +
                      curl_easy_strerror(options.result()));
  }
  if (curl_multi_add_handle(multi.get(), c) != CURLM_OK) {
    return R::failure("the download could not start");
  }

  // The transfer runs in steps, so that the time-outs and the stop flag are looked at between
  // them however the server behaves.
  const auto start = Clock::now();
  // Set when the loop itself gives up. rc is then still CURLE_OK, so this has to be looked at
  // before rc.
  std::optional<std::string> ended;
  CURLcode rc = CURLE_OK;
  for (;;) {
    int running = 0;
    if (const CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
      ended = std::string("the download failed: ") + curl_multi_strerror(code);
      break;
    }
    // Perform's own code covers only the multi handle; the result of the transfer comes through
    // the message queue and is read before the handle is removed. A transfer stopped by a callback
    // ends here too.
    if (running == 0) {
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) rc = message->data.result;
      }
      break;
    }
    const auto now = Clock::now();
    // Reached only while the transfer is running, so one that has just finished is not failed for
    // being late. Until the first header the answer limit applies, afterwards the idle limit; the
    // total limit runs throughout.
    if (limits.stop && limits.stop->load()) {
      ended = "the download was stopped";
    } else if (!t.answered && limits.answer.count() > 0 && now - start >= limits.answer) {
      ended = "the server did not answer within " + seconds(limits.answer);
    } else if (t.answered && limits.idle.count() > 0 && now - t.lastByte >= limits.idle) {
      ended = "the download stalled: nothing arrived for " + seconds(limits.idle);
    } else if (limits.total.count() > 0 && now - start >= limits.total) {
      ended = "the download took longer than " + seconds(limits.total);
    }
    if (ended) break;
    // Wakes on network activity or after 100 ms, which bounds how late a raised stop flag or an
    // expired limit is noticed.
    if (const CURLMcode code = curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
        code != CURLM_OK) {
      ended = std::string("the download failed: ") + curl_multi_strerror(code);
      break;
    }
  }
  // Fails only for a handle that is not in the multi handle: nothing to undo then.
  (void)curl_multi_remove_handle(multi.get(), c);
  if (ended) return R::failure(*ended);
  // Comes before rc, where a stop by a callback shows only as curl's general write error.
  if (t.refused) return R::failure(*t.refused);
  // The error buffer has the details of this failure but may be empty; then the code's general
  // text is used.
  if (rc != CURLE_OK) return R::failure(error[0] ? error : curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // curl counts an HTTP error status as a completed transfer, so it is turned into a failure here.
  if (status >= 400) return R::failure("the server answered " + std::to_string(status));
  sendStarted(t);  // an empty body still starts
  return R::success();
}

Result<std::vector<std::uint8_t>> downloadHttps(const std::string& url,
                                                const std::string& extraCaFile,
                                                const DownloadHooks& hooks,
                                                const DownloadLimits& limits) {
  std::vector<std::uint8_t> bytes;
  const Status done = downloadHttpsTo(
      url, extraCaFile,
      [&bytes](std::span<const std::uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return Status::success();
      },
      hooks, limits);
  // The pieces collected before a failure are dropped with the vector; the caller never gets a
  // partial answer.
  if (!done) return Result<std::vector<std::uint8_t>>::failure(done.error());
  return Result<std::vector<std::uint8_t>>::success(std::move(bytes));
}

}  // namespace vorn
