/*
 * Keeps the flag as the last byte, so decoding can return a view of the bytes before it without
 * copying: {7, 8} travels as {7, 8, 0}.
 */
#include "services/body_frame.h"

namespace vorn {

std::vector<std::uint8_t> encodeBodyChunk(std::span<const std::uint8_t> chunk) {
  std::vector<std::uint8_t> frame;
  frame.reserve(chunk.size() + 1);
  frame.assign(chunk.begin(), chunk.end());
  frame.push_back(0);
  return frame;
}

std::vector<std::uint8_t> encodeBodyEnd() { return {1}; }

std::optional<BodyFrame> decodeBodyFrame(std::span<const std::uint8_t> frame) {
  if (frame.empty()) return std::nullopt;
  const std::uint8_t flag = frame.back();
  if (flag == 1) return BodyFrame{{}, true};
  if (flag != 0) return std::nullopt;
  // The view borrows the caller's buffer, which must outlive the result. A lone {0} gives an empty
  // chunk with ended still false.
  return BodyFrame{frame.first(frame.size() - 1), false};
}

}  // namespace vorn
