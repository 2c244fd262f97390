/*
 * Finds interface files by exact key and unpacks their brotli streams from one blob. AssetTable
 * holds only views, so the blob, records and hashes must outlive it. Each get decompresses anew
 * and hands the caller its own bytes.
 */
#include "context/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace vorn {

AssetTable::AssetTable(std::span<const std::uint8_t> blob, std::span<const AssetRecord> records,
                       std::span<const std::string_view> scriptHashes)
    : blob_(blob), records_(records), scriptHashes_(scriptHashes) {}

const AssetRecord* AssetTable::find(std::string_view key) const {
  // The binary search relies on the records being sorted by key. It yields the first key not less
  // than the wanted one, hence the equality test afterwards.
  const auto it =
      std::lower_bound(records_.begin(), records_.end(), key,
                       [](const AssetRecord& r, std::string_view k) { return r.key < k; });
  if (it == records_.end() || it->key != key) return nullptr;
  return &*it;
}

// A record is enough here; get can still return nothing for the same key.
bool AssetTable::contains(std::string_view key) const { return find(key) != nullptr; }

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const AssetRecord* record = find(key);
  // Comparing with the space left avoids a sum that could overflow: with a blob of 100, offset 90
  // and size 20, 20 exceeds 10 and is refused.
  if (record == nullptr || record->offset > blob_.size() ||
      record->size > blob_.size() - record->offset) {
    return std::nullopt;
  }
  return brotliDecompress(blob_.subspan(record->offset, record->size));
}

std::vector<std::string> AssetTable::scriptHashes(std::string_view /*pageKey*/) const {
  std::vector<std::string> out;
  out.reserve(scriptHashes_.size());
  for (auto h : scriptHashes_) {
    if (!h.empty()) out.emplace_back(h);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> brotliDecompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  // The minimum keeps the buffer non-empty even for an empty stream, since doubling zero would
  // never grow it.
  out.resize(std::max<std::size_t>(stream.size() * 4, 4096));
  std::size_t availIn = stream.size();
  const std::uint8_t* nextIn = stream.data();
  std::size_t produced = 0;
  for (;;) {
    // Both are worked out anew each round because the resize below may move the buffer.
    std::size_t availOut = out.size() - produced;
    std::uint8_t* nextOut = out.data() + produced;
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
    produced = out.size() - availOut;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (availIn != 0) return std::nullopt;  // trailing garbage: not one clean stream
      out.resize(produced);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // error, or the input ended before the stream did
  }
}

}  // namespace vorn
