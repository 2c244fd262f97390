/*
 * Splits a URI list into entries and turns a single file URI into a local path. The two steps are
 * separate: entries come back trimmed but with their scheme unchecked, and localPathOfUri() then
 * strips the scheme and host before it decodes the rest.
 */
#include "services/uri_list.h"

#include <optional>

#include "common/text.h"

namespace vorn {
namespace {

// Decodes %XX escapes. An escaped '/' or NUL cannot be part of a file name, so it refuses
// those rather than guess what the sender meant.
std::optional<std::string> decodedPath(std::string_view in, std::string& refusal) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      refusal = "control character in the file URI";
      return std::nullopt;
    }
    // Only a character written as such ends the path; a '?' that belongs to a file name comes as
    // %3F and is decoded below.
    if (c == '?' || c == '#') {
      refusal = "a file URI with a query or fragment";
      return std::nullopt;
    }
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // Both digits must lie within the text: "%41" gives 4 * 16 + 1 = 65, the letter A, while "%4"
    // at the end is refused.
    const int hi = i + 2 < in.size() ? hexValue(in[i + 1]) : -1;
    const int lo = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      refusal = "invalid escape in the file URI";
      return std::nullopt;
    }
    const char decoded = static_cast<char>(hi * 16 + lo);
    if (decoded == '\0' || decoded == '/') {
      refusal = "escaped NUL or slash in the file URI";
      return std::nullopt;
    }
    out.push_back(decoded);
    i += 2;
  }
  return out;
}

}  // namespace

std::vector<std::string> uriListEntries(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> uris;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    // A last line without a newline was all that remained, so the empty view ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    uris.emplace_back(line);
  }
  return uris;
}

LocalFileUri localPathOfUri(std::string_view uri) {
  if (!startsWithNoCase(uri, "file:")) return {{}, "not a file URI"};
  std::string_view rest = uri.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    // The length makes the match exact; the prefix test alone would also accept
    // "localhost.example".
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) {
      return {{}, "a file on another machine"};
    }
    if (slash == std::string_view::npos) return {{}, "a file URI without a path"};
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with("/")) return {{}, "a file URI without an absolute path"};
  std::string refusal;
  auto path = decodedPath(rest, refusal);
  if (!path) return {{}, refusal};
  return {*path, {}};
}

}  // namespace vorn
