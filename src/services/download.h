#pragma once

#include <atomic>
#include <chrono>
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

// Every wait of a download ends. A zero duration means no limit of that kind.
struct DownloadLimits {
  std::chrono::milliseconds connect{15000};  // TCP and TLS set-up
  std::chrono::milliseconds answer{30000};   // from the start until the first byte of the answer
  std::chrono::milliseconds idle{30000};     // once answering, the longest gap without a byte
  std::chrono::milliseconds total{0};        // the whole download
  std::size_t maxBytes = std::size_t{1} << 30;
  // When set and raised, the download ends within a tenth of a second.
  const std::atomic<bool>* stop = nullptr;
};

// Fetches one https URL to memory, blocking the calling thread: the updater's manifest and
// package. Redirects stay on https; environment proxies are ignored; statuses from 400 up fail.
Result<std::vector<std::uint8_t>> downloadHttps(const std::string& url,
                                                const std::string& extraCaFile,
                                                const DownloadHooks& hooks = {},
                                                const DownloadLimits& limits = {});

}  // namespace vorn
