#pragma once

#include <cstddef>
#include <string_view>

namespace vorn {

// The largest session token the credential store keeps, counted in UTF-8 bytes.
inline constexpr std::size_t MAX_SESSION_TOKEN_BYTES = 4096;

// True when the UTF-8 text is longer than MAX_SESSION_TOKEN_BYTES bytes. Counts bytes, not
// characters: 1366 three-byte characters are too long although they are fewer than 4096.
bool tokenTooLong(std::string_view utf8Token);

}  // namespace vorn
