#pragma once

#include <optional>
#include <string>

namespace vorn {

// The transfer library (libcurl) and the TLS stack under it are loaded when first called, not
// with the program: linked in, their relocations cost every start about 15 ms before main, for
// transfers that begin only once the page has drawn. The curl functions this program calls are
// defined in curl_loader.cpp and forward to the loaded library.

// Loads the library now, if it is not loaded yet; false, with the reason, when it cannot be.
bool loadCurl(std::string* why = nullptr);

// Transfers are kept to the web by protocol lists by name (CURLOPT_PROTOCOLS_STR), which older
// libraries ignore as unknown options: with one of those nothing is transferred at all.
inline constexpr unsigned kMinimumCurlVersion = 0x075500;  // 7.85.0

// Why a library of that version (CURLVERSION_NOW's number and text) is refused; nothing when
// it is new enough.
std::optional<std::string> curlVersionRefusal(unsigned versionNumber, const std::string& version);

}  // namespace vorn
