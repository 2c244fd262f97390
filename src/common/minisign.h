#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vorn {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> globalSignature{};
};

// Accepts the Base64 text of a whole public-key file (as the updater setting holds it), the
// file's own text, or the bare key line.
Result<MinisignPublicKey> parseMinisignPublicKey(std::string_view text);

// Parses the four lines of a .minisig file.
Result<MinisignSignature> parseMinisignSignature(std::string_view text);

// Checks the key id, the signature over the message and the signature over the trusted comment.
Status verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                      std::span<const std::uint8_t> message);

// Verifies the whole content of an open file, read from its start: a prehashed signature is
// checked piece by piece, a legacy one over the file mapped into memory.
Status verifyMinisignFile(std::string_view publicKeyText, std::string_view signatureText, int fd);

// Parse and verify in one step.
Status verifyMinisign(std::string_view publicKeyText, std::string_view signatureText,
                      std::span<const std::uint8_t> message);

}  // namespace vorn
