#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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
  // The most the answer may hold: an announced length over it is refused before any of the
  // body is read, and a body that grows past it is cut off there.
  std::size_t maxBytes = std::size_t{1} << 30;
  // When set and raised, the download ends within a tenth of a second.
  const std::atomic<bool>* stop = nullptr;
};

// Takes each received piece of the answer; a failure ends the download with its text.
using DownloadSink = std::function<Status(std::span<const std::uint8_t> piece)>;

// Fetches one https URL, blocking the calling thread, handing the answer to `sink` as it
// arrives: the updater's package. Redirects stay on https; environment proxies are ignored;
// statuses from 400 up fail.
Status downloadHttpsTo(const std::string& url, const std::string& extraCaFile,
                       const DownloadSink& sink, const DownloadHooks& hooks = {},
                       const DownloadLimits& limits = {});

// The same into memory: the updater's manifest.
Result<std::vector<std::uint8_t>> downloadHttps(const std::string& url,
                                                const std::string& extraCaFile,
                                                const DownloadHooks& hooks = {},
                                                const DownloadLimits& limits = {});

}  // namespace vorn
