#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/asset_table.h"
#include "context/csp.h"

namespace vorn {

// The request path as a table path: one trailing and one leading "/" removed, percent escapes
// decoded as UTF-8 (invalid sequences become U+FFFD), empty meaning "index.html".
std::string decodeRequestPath(std::string_view rawPath);

// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8Lossy(std::string_view bytes);

// MIME type from the content's signature where known, otherwise from the key's extension.
std::string mimeTypeFor(std::string_view key, std::span<const std::uint8_t> bytes);

struct ServedAsset {
  std::string key;
  std::vector<std::uint8_t> body;
  std::string mimeType;
  std::optional<std::string> contentSecurityPolicy;  // pages only
};

// Answers one request under the program's origin, with the fallbacks ".html",
// "/index.html" and the entry page. Nothing only when even the entry page is missing.
std::optional<ServedAsset> serveAsset(const AssetTable& table, const SecurityPolicy& policy,
                                      std::string_view rawPath);

}  // namespace vorn
