#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// One file of the web interface: its key ("/assets/index-abc.js") and where its brotli
// stream lies in the blob.
struct AssetRecord {
  std::string_view key;
  std::uint64_t offset;
  std::uint64_t size;
};

// The interface's files, compressed, with exact-key lookup. Records are sorted by key.
class AssetTable {
 public:
  AssetTable(std::span<const std::uint8_t> blob, std::span<const AssetRecord> records,
             std::span<const std::string_view> scriptHashes);

  // The decompressed bytes, or nothing when the key is absent or its stream is damaged.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  bool contains(std::string_view key) const;

  // The script hashes that a page's security policy lists ("/index.html" has no inline ones).
  std::vector<std::string> scriptHashes(std::string_view pageKey) const;

  std::size_t size() const { return records_.size(); }
  std::span<const AssetRecord> records() const { return records_; }
  std::size_t compressedBytes() const { return blob_.size(); }

 private:
  const AssetRecord* find(std::string_view key) const;

  std::span<const std::uint8_t> blob_;
  std::span<const AssetRecord> records_;
  std::span<const std::string_view> scriptHashes_;
};

// The table generated from this build's web interface.
const AssetTable& builtinAssetTable();

// Decompresses one brotli stream; nothing when it is damaged or ends early.
std::optional<std::vector<std::uint8_t>> brotliDecompress(std::span<const std::uint8_t> stream);

}  // namespace vorn
