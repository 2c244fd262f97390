// Feeds arbitrary text to the minisign key and signature parsers and the verifier.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/minisign.h"

namespace {

// A real key, so that well-formed signatures in the corpus reach the signature checks.
constexpr std::string_view kPublicKey = "RWRrRT4PdsJZsbVmtYqszQmDsrjJ6pG3PR4MSG20+k9bhj8mPzLgTLhu";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)vorn::parseMinisignPublicKey(input);

  // Input laid out as signature file, a NUL byte, then the signed message.
  const std::size_t nul = input.find('\0');
  const std::string_view signature = input.substr(0, nul);
  const std::span<const std::uint8_t> message =
      nul == std::string_view::npos ? std::span<const std::uint8_t>()
                                    : std::span<const std::uint8_t>(data + nul + 1, size - nul - 1);
  (void)vorn::verifyMinisign(kPublicKey, signature, message);
  return 0;
}
