// Feeds arbitrary text to the URL parser, the pattern parser and the HTTP scope check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/glob.h"
#include "context/grants.h"
#include "context/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is also tried as a pattern against the rest.
  const std::size_t newline = input.find('\n');
  const std::string_view first = input.substr(0, newline);
  const std::string_view rest =
      newline == std::string_view::npos ? input : input.substr(newline + 1);

  const vorn::Result<vorn::ParsedUrl> url = vorn::parseUrl(input);
  if (url.ok() && url->pathname.empty()) __builtin_trap();  // a parsed path always has its "/"

  if (const auto pattern = vorn::UrlPattern::parse(first); pattern.ok()) {
    (void)pattern->matches(rest);
  }
  (void)vorn::globMatch(first, rest);

  static const vorn::UrlScope scope{
      {{"https://api.vornkits.app/*"}, {"https://www.google-analytics.com/mp/collect*"}}, {}};
  (void)vorn::httpUrlAllowed(scope, input);
  (void)vorn::openerUrlAllowed(scope, input);
  return 0;
}
