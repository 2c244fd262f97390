/*
 * Rebuilds a mailto: URL from its address part and the query fields whose names are on a fixed
 * list. The query is walked once, field by field, and kept pieces are copied from the input.
 * Decoding and lower-casing serve the name comparison alone and never reach the output.
 */
#include "services/mailto.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/percent.h"

namespace vorn {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isStandardField(std::string_view field) {
  static constexpr std::array<std::string_view, 6> kFields = {"to",      "cc",   "bcc",
                                                              "subject", "body", "in-reply-to"};
  const auto eq = field.find('=');
  // A piece without '=', such as the empty one in "a=1&&b=2", is dropped.
  if (eq == std::string_view::npos) return false;
  // "%53ubject" decodes to "Subject", is lower-cased to "subject" and so matches.
  const std::string name = lower(percentDecode(field.substr(0, eq)));
  return std::find(kFields.begin(), kFields.end(), name) != kFields.end();
}

}  // namespace

std::string withStandardMailtoFields(std::string_view url) {
  if (url.size() < 7 || lower(std::string(url.substr(0, 7))) != "mailto:") return std::string(url);
  if (const auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  const auto question = url.find('?');
  std::string out(url.substr(0, question));
  if (question == std::string_view::npos) return out;
  std::string_view query = url.substr(question + 1);
  // Stays '?' until a field is kept: "mailto:a@b?attach=x&cc=c" becomes "mailto:a@b?cc=c", and
  // with nothing kept no '?' is written.
  char separator = '?';
  while (true) {
    const auto amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    if (isStandardField(field)) {
      out += separator;
      out += field;
      separator = '&';
    }
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return out;
}

}  // namespace vorn
