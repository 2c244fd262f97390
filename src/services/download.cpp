#include "services/download.h"

#include <curl/curl.h>

#include <memory>

namespace vorn {
namespace {

struct Transfer {
  std::vector<std::uint8_t> bytes;
  const DownloadHooks* hooks = nullptr;
  std::size_t maxBytes = 0;
  bool startedSent = false;
  bool tooLarge = false;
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

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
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

}  // namespace

Result<std::vector<std::uint8_t>> downloadHttps(const std::string& url,
                                                const std::string& extraCaFile,
                                                const DownloadHooks& hooks, std::size_t maxBytes) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return Result<std::vector<std::uint8_t>>::failure("the download could not start");
  Transfer t;
  t.hooks = &hooks;
  t.maxBytes = maxBytes;
  t.curl = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (!extraCaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, extraCaFile.c_str());
  const CURLcode rc = curl_easy_perform(c);
  if (t.tooLarge) return Result<std::vector<std::uint8_t>>::failure("the download is too large");
  if (rc != CURLE_OK) {
    return Result<std::vector<std::uint8_t>>::failure(error[0] ? error : curl_easy_strerror(rc));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    return Result<std::vector<std::uint8_t>>::failure("the server answered " +
                                                      std::to_string(status));
  }
  sendStarted(t);  // an empty body still starts
  return Result<std::vector<std::uint8_t>>::success(std::move(t.bytes));
}

}  // namespace vorn
