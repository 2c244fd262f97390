/*
 * Measures session tokens in bytes; one exactly at the limit passes.
 */
#include "common/utf8.h"

namespace vorn {

bool tokenTooLong(std::string_view utf8Token) { return utf8Token.size() > MAX_SESSION_TOKEN_BYTES; }

}  // namespace vorn
