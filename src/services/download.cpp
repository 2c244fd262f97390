#include "services/download.h"

#include <curl/curl.h>

#include <climits>
#include <memory>

#include "services/curl_loader.h"

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  std::vector<std::uint8_t> bytes;
  const DownloadHooks* hooks = nullptr;
  std::size_t maxBytes = 0;
  bool startedSent = false;
  bool tooLarge = false;
  bool answered = false;  // a byte of the answer has arrived
  Clock::time_point lastByte;
  CURL* curl = nullptr;
};

void sendStarted(Transfer& t) {
  if (t.startedSent) return;
  t.startedSent = true;
  if (!t.hooks->started) return;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.hooks->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                               : std::nullopt);
}

std::size_t onHeader(char*, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.answered = true;
  t.lastByte = Clock::now();
  return size * count;
}

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.lastByte = Clock::now();
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) return n;  // an error page is read and dropped
  sendStarted(t);
  if (t.bytes.size() + n > t.maxBytes) {
    t.tooLarge = true;
    return 0;
  }
  t.bytes.insert(t.bytes.end(), data, data + n);
  if (t.hooks->chunk) t.hooks->chunk(n);
  return n;
}

std::string seconds(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

}  // namespace

Result<std::vector<std::uint8_t>> downloadHttps(const std::string& url,
                                                const std::string& extraCaFile,
                                                const DownloadHooks& hooks,
                                                const DownloadLimits& limits) {
  using R = Result<std::vector<std::uint8_t>>;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!curl || !multi) {
    std::string why;
    return R::failure(loadCurl(&why) ? "the download could not start" : why);
  }
  Transfer t;
  t.hooks = &hooks;
  t.maxBytes = limits.maxBytes;
  t.curl = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  if (limits.connect.count() > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min<long long>(limits.connect.count(), LONG_MAX)));
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (!extraCaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, extraCaFile.c_str());
  if (curl_multi_add_handle(multi.get(), c) != CURLM_OK) {
    return R::failure("the download could not start");
  }

  // The transfer runs in steps, so that the time-outs and the stop flag are looked at between
  // them however the server behaves.
  const auto start = Clock::now();
  std::optional<std::string> ended;
  CURLcode rc = CURLE_OK;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi.get(), &running);
    if (running == 0) {
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) rc = message->data.result;
      }
      break;
    }
    const auto now = Clock::now();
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
    curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
  curl_multi_remove_handle(multi.get(), c);
  if (ended) return R::failure(*ended);
  if (t.tooLarge) return R::failure("the download is too large");
  if (rc != CURLE_OK) return R::failure(error[0] ? error : curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) return R::failure("the server answered " + std::to_string(status));
  sendStarted(t);  // an empty body still starts
  return R::success(std::move(t.bytes));
}

}  // namespace vorn
