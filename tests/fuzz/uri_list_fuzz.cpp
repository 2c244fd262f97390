// Feeds arbitrary selection data, as another program's drag may carry it, to the uri-list
// reader and the file-URI decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/uri_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& uri : vorn::uriListEntries(input)) {
    const vorn::LocalFileUri local = vorn::localPathOfUri(uri);
    // A path is absolute and exactly one of path and refusal is set.
    if (local.path.empty() == local.refusal.empty()) std::abort();
    if (!local.path.empty() && local.path.front() != '/') std::abort();
    if (local.path.find('\0') != std::string_view::npos) std::abort();
  }
  return 0;
}
