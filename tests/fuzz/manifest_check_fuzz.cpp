// Feeds arbitrary text to the update manifest check, as the update server's answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/updater_logic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Both sides of the version comparison: an older running version reaches the entry checks.
  for (const std::string_view running : {"0.0.1", "0.4.0"}) {
    const auto update = vorn::checkManifest(input, running, vorn::kLinuxPlatformKey);
    if (update && update.value()) (void)update.value()->manifest.dump();
  }
  return 0;
}
