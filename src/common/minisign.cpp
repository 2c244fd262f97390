/*
 * Reads minisign public keys and signatures from text and checks Ed25519 signatures with
 * libsodium. Text is cut into lines, strictly decoded from Base64 and copied into fixed-size
 * fields, so the parsed results do not refer to the input. Verification compares key ids, then
 * checks the signature over the message or its hash, and last the signature over the trusted
 * comment; success needs all three. The file form hashes in pieces for a prehashed signature and
 * otherwise maps the file and uses the in-memory check.
 */
#include "common/minisign.h"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace vorn {
namespace {

// The space at the end is part of both prefixes, so a line without it is refused.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// The key and signature files are small; longer input is refused before any work.
constexpr std::size_t kMaxText = 64 * 1024;

std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// Text of nothing but white space gives an empty view, which also keeps the length sum below from
// running on npos.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The views point into text, which must outlive them. A newline at the end adds no empty line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.push_back(trimEnd(text.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// sodium_init returns 1 when the library is already set up, so each entry point may call this
// again.
bool sodiumReady() { return sodium_init() >= 0; }

// Strict Base64 (standard alphabet, padding) that must decode to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, std::size_t size) {
  std::vector<std::uint8_t> out(size + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, the decoder stops at the first foreign character and still reports
  // success, so end must be compared with the end of the text. No characters are ignored, so a
  // space or newline inside the text is refused.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// Any length up to the limit, for the Base64 form of a whole key file.
std::optional<std::string> decodeBase64Text(std::string_view text) {
  // Decoded bytes are never more than the Base64 characters they come from, so the text's own size
  // is enough room.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The 42 bytes are two for the algorithm, eight for the key id and 32 for the key. Only "Ed" is
// accepted here, also for keys whose signatures are prehashed and marked "ED".
std::optional<MinisignPublicKey> keyFromLine(std::string_view line) {
  const auto bytes = decodeBase64(line, 2 + 8 + 32);
  if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.keyId.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

// Needs the comment line and the key line; after them only blank lines may follow.
std::optional<MinisignPublicKey> keyFromFile(std::string_view text) {
  const std::vector<std::string_view> all = lines(text);
  if (all.size() < 2 || !all[0].starts_with(kUntrusted)) return std::nullopt;
  for (std::size_t i = 2; i < all.size(); ++i) {
    if (!all[i].empty()) return std::nullopt;
  }
  return keyFromLine(all[1]);
}

}  // namespace

// Tries the bare key line, then the file's text, then its Base64 form. The forms cannot be
// mistaken for each other: a file's text has spaces and a colon, which Base64 refuses, and a bare
// line must decode to exactly 42 bytes.
Result<MinisignPublicKey> parseMinisignPublicKey(std::string_view text) {
  using R = Result<MinisignPublicKey>;
  if (text.size() > kMaxText) return R::failure("public key too long");
  if (!sodiumReady()) return R::failure("crypto library failed to start");
  text = trim(text);
  if (auto key = keyFromLine(text)) return R::success(*key);
  if (auto key = keyFromFile(text)) return R::success(*key);
  // The decoded text stays alive while keyFromFile looks into it, and the key it returns holds
  // copies.
  if (const auto decoded = decodeBase64Text(text)) {
    if (auto key = keyFromFile(*decoded)) return R::success(*key);
  }
  return R::failure("invalid minisign public key");
}

// Each fault has its own error text, and the line count is settled before any line is indexed.
Result<MinisignSignature> parseMinisignSignature(std::string_view text) {
  using R = Result<MinisignSignature>;
  if (text.size() > kMaxText) return R::failure("signature too long");
  if (!sodiumReady()) return R::failure("crypto library failed to start");
  std::vector<std::string_view> all = lines(text);
  while (!all.empty() && all.back().empty()) all.pop_back();
  if (all.size() != 4) return R::failure("a signature file has four lines");
  if (!all[0].starts_with(kUntrusted)) return R::failure("signature lacks its untrusted comment");
  if (!all[2].starts_with(kTrusted)) return R::failure("signature lacks its trusted comment");

  // The 74 bytes are two for the algorithm, eight for the key id and 64 for the signature.
  const auto body = decodeBase64(all[1], 2 + 8 + 64);
  if (!body) return R::failure("invalid signature line");
  MinisignSignature signature;
  if ((*body)[0] != 'E' || ((*body)[1] != 'd' && (*body)[1] != 'D')) {
    return R::failure("unsupported signature algorithm");
  }
  // This flag later chooses between checking the message itself and checking its hash.
  signature.prehashed = (*body)[1] == 'D';
  std::copy_n(body->begin() + 2, 8, signature.keyId.begin());
  std::copy_n(body->begin() + 10, 64, signature.signature.begin());

  // Copied, since the lines are only views of the caller's text.
  signature.trustedComment = std::string(all[2].substr(kTrusted.size()));
  const auto global = decodeBase64(all[3], 64);
  if (!global) return R::failure("invalid global signature line");
  std::copy_n(global->begin(), 64, signature.globalSignature.begin());
  return R::success(std::move(signature));
}

namespace {

// The signed bytes are the 64 of the main signature followed by the comment, which ties the
// comment to this one signature. A comment of six characters gives 70 bytes to check.
Status verifyTrustedComment(const MinisignPublicKey& key, const MinisignSignature& signature) {
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  if (crypto_sign_verify_detached(signature.globalSignature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return Status::failure("trusted comment signature does not match");
  }
  return Status::success();
}

}  // namespace

Status verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                      std::span<const std::uint8_t> message) {
  if (!sodiumReady()) return Status::failure("crypto library failed to start");
  // Gives a clearer error for the wrong key; the signature checks below still decide.
  if (signature.keyId != key.keyId) {
    return Status::failure("signature was made with a different key");
  }
  int verified = -1;
  if (signature.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    // An unkeyed hash of 64 bytes. verifyPrehashedFile must use the same length and no key, or the
    // two would disagree about the same content.
    crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                           key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), message.data(),
                                           message.size(), key.key.data());
  }
  if (verified != 0) return Status::failure("signature does not match the file");

  // Reached only once the main signature holds, so its result is the final answer.
  return verifyTrustedComment(key, signature);
}

namespace {

// Checks a prehashed signature over the file, hashed piece by piece.
Status verifyPrehashedFile(const MinisignPublicKey& key, const MinisignSignature& signature,
                           int fd) {
  // The hash state takes the file bit by bit, so memory use stays at one piece of 1 MiB whatever
  // the file's size.
  crypto_generichash_state state;
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_init(&state, nullptr, 0, hash.size());
  std::vector<std::uint8_t> piece(std::size_t{1} << 20);
  for (off_t offset = 0;;) {
    // pread takes its own offset, so the descriptor's current position neither matters nor moves.
    const ssize_t n = ::pread(fd, piece.data(), piece.size(), offset);
    // A read interrupted by a signal is repeated at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return Status::failure(std::string("could not read the file: ") + std::strerror(errno));
    if (n == 0) break;
    crypto_generichash_update(&state, piece.data(), static_cast<std::size_t>(n));
    // Moves on by what was read, not by the piece size, so a short read skips nothing.
    offset += n;
  }
  crypto_generichash_final(&state, hash.data(), hash.size());
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                  key.key.data()) != 0) {
    return Status::failure("signature does not match the file");
  }
  return verifyTrustedComment(key, signature);
}

}  // namespace

Status verifyMinisignFile(std::string_view publicKeyText, std::string_view signatureText, int fd) {
  const Result<MinisignPublicKey> key = parseMinisignPublicKey(publicKeyText);
  if (!key) return Status::failure(key.error());
  const Result<MinisignSignature> signature = parseMinisignSignature(signatureText);
  if (!signature) return Status::failure(signature.error());
  if (!sodiumReady()) return Status::failure("crypto library failed to start");
  // Compared here because verifyPrehashedFile does not look at key ids; it also spares reading the
  // file for the wrong key.
  if (signature.value().keyId != key.value().keyId) {
    return Status::failure("signature was made with a different key");
  }
  if (signature.value().prehashed) return verifyPrehashedFile(key.value(), signature.value(), fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return Status::failure(std::string("could not read the file: ") + std::strerror(errno));
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of zero, so an empty file is checked as an empty message.
  if (size == 0) return verifyMinisign(key.value(), signature.value(), {});
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) {
    return Status::failure(std::string("could not read the file: ") + std::strerror(errno));
  }
  // The check must finish before the mapping is released, since the span points into it.
  const Status verified = verifyMinisign(key.value(), signature.value(),
                                         {static_cast<const std::uint8_t*>(mapped), size});
  ::munmap(mapped, size);
  return verified;
}

// A fault in the key is reported before one in the signature.
Status verifyMinisign(std::string_view publicKeyText, std::string_view signatureText,
                      std::span<const std::uint8_t> message) {
  const Result<MinisignPublicKey> key = parseMinisignPublicKey(publicKeyText);
  if (!key) return Status::failure(key.error());
  const Result<MinisignSignature> signature = parseMinisignSignature(signatureText);
  if (!signature) return Status::failure(signature.error());
  return verifyMinisign(key.value(), signature.value(), message);
}

}  // namespace vorn
