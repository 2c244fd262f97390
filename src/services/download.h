#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace vorn {

struct DownloadHooks {
  std::function<void(std::optional<std::uint64_t> contentLength)> started;
  std::function<void(std::size_t chunkLength)> chunk;
};

// Fetches one https URL to memory, blocking the calling thread: the updater's manifest and
// package. Redirects stay on https; environment proxies are ignored; statuses from 400 up fail.
Result<std::vector<std::uint8_t>> downloadHttps(const std::string& url,
                                                const std::string& extraCaFile,
                                                const DownloadHooks& hooks = {},
                                                std::size_t maxBytes = std::size_t{1} << 30);

}  // namespace vorn
