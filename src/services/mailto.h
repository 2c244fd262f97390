#pragma once

#include <string>
#include <string_view>

namespace vorn {

// A mailto: URL with only the standard header fields kept (to, cc, bcc, subject, body,
// in-reply-to; names in any case, percent-escaped or not), so that a link cannot make a mail
// program attach a file or add headers of its choosing. The address part and the kept fields
// stay exactly as written; the fragment, which mailto has no use for, goes. Any other URL is
// returned as it is.
std::string withStandardMailtoFields(std::string_view url);

}  // namespace vorn
