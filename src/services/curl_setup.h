#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace vorn {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

// What every transfer of the program sets the same way, with the values that differ.
struct CurlBasics {
  const char* url = nullptr;
  const char* protocols = nullptr;    // CURLOPT_PROTOCOLS_STR: the schemes the transfer may use
  char* errorText = nullptr;          // CURL_ERROR_SIZE bytes that live as long as the handle
  const char* extraCaFile = nullptr;  // trusted besides the system store; none when empty
  std::optional<std::uint64_t> connectTimeoutMs{};  // unset: curl's own
};

// The options of one easy handle. Every option counts (the protocol list and no proxy above
// all): the first that does not take is kept, and the caller ends the transfer on it rather
// than leaving curl's default in place.
class CurlOptions {
 public:
  explicit CurlOptions(CURL* easy) : easy_(easy) {}

  template <typename Value>
  void set(CURLoption name, Value value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(easy_, name, value);
  }

  // URL, protocols, no signals, the error text, no proxy, the extra CA file, the connect
  // time-out.
  void setBasics(const CurlBasics& basics);

  CURLcode result() const { return result_; }

 private:
  CURL* easy_;
  CURLcode result_ = CURLE_OK;
};

}  // namespace vorn
