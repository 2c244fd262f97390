#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn {

// One answer of a body read: the chunk's bytes followed by one flag byte, 0 while more may
// follow, 1 when the body has ended (any bytes before a 1 are ignored).
std::vector<std::uint8_t> encodeBodyChunk(std::span<const std::uint8_t> chunk);
std::vector<std::uint8_t> encodeBodyEnd();

struct BodyFrame {
  std::span<const std::uint8_t> chunk;  // points into the decoded frame; empty at the end
  bool ended = false;
};

// nullopt for an empty frame or a flag byte other than 0 and 1.
std::optional<BodyFrame> decodeBodyFrame(std::span<const std::uint8_t> frame);

}  // namespace vorn
