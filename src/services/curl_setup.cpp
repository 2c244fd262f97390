#include "services/curl_setup.h"

#include <algorithm>
#include <climits>

namespace vorn {

void CurlOptions::setBasics(const CurlBasics& basics) {
  set(CURLOPT_URL, basics.url);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, basics.errorText);
  set(CURLOPT_PROTOCOLS_STR, basics.protocols);
  // Each request goes straight to the host that was checked, never through a proxy named by the
  // environment (nor by the page).
  set(CURLOPT_PROXY, "");
  if (basics.extraCaFile && *basics.extraCaFile) {
    // CAINFO replaces the bundle file; the system store stays trusted through CAPATH.
    set(CURLOPT_CAINFO, basics.extraCaFile);
  }
  if (basics.connectTimeoutMs) {
    set(CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::min<std::uint64_t>(*basics.connectTimeoutMs, LONG_MAX)));
  }
}

}  // namespace vorn
