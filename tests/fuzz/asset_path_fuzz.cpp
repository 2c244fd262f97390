// Request paths from the web view: decoding must never crash and always yield valid UTF-8
// that serves as a table key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/asset_serving.h"

namespace {

bool validUtf8(std::string_view s) { return vorn::utf8Lossy(s) == s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string decoded = vorn::decodeRequestPath(raw);
  if (decoded.empty() || !validUtf8(decoded)) __builtin_trap();
  const std::string lossy = vorn::utf8Lossy(raw);
  if (!validUtf8(lossy)) __builtin_trap();
  return 0;
}
