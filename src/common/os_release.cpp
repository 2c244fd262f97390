/*
 * Makes a short label for the Linux system from the text of an os-release file, or from the kernel
 * release when that gives nothing usable. readOsRelease fetches a bounded amount of text, which
 * fields turns into a map of unquoted, valid and cleaned values. linuxVersionLabel then picks from
 * the map in a fixed order of preference.
 */
#include "common/os_release.h"

#include <fstream>
#include <map>
#include <system_error>

#include "common/text.h"

namespace vorn {
namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), as the JSON
// the page receives requires.
bool validUtf8(std::string_view s) {
  // Goes through unsigned char, because a signed char would make bytes from 0x80 up negative and
  // break the comparisons.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = byte(i);
    std::size_t n = 0;
    unsigned char low = 0x80;  // bounds of the second byte
    unsigned char high = 0xbf;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // 0xc0 and 0xc1 are left out, as they could only begin overlong forms.
    if (c >= 0xc2 && c <= 0xdf) {
      n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      n = 3;
      // After 0xe0 a second byte below 0xa0 would be overlong; after 0xed one above 0x9f would be
      // a surrogate.
      low = c == 0xe0 ? 0xa0 : 0x80;
      high = c == 0xed ? 0x9f : 0xbf;
    } else if (c >= 0xf0 && c <= 0xf4) {
      n = 4;
      // After 0xf0 a second byte below 0x90 would be overlong; after 0xf4 one above 0x8f would
      // pass U+10FFFF.
      low = c == 0xf0 ? 0x90 : 0x80;
      high = c == 0xf4 ? 0x8f : 0xbf;
    } else {
      return false;
    }
    // The length test comes first, so a sequence cut off by the end of the text is refused before
    // its second byte is read.
    if (i + n > s.size() || byte(i + 1) < low || byte(i + 1) > high) return false;
    for (std::size_t k = 2; k < n; ++k) {
      if ((byte(i + k) & 0xc0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Control characters go; the text is cut at a character boundary to the label's bound.
std::string cleaned(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) continue;
    out += ch;
  }
  if (out.size() > OS_LABEL_MAX_BYTES) {
    // out[cut] is the first byte to go. With 119 ASCII bytes and then a two-byte character,
    // out[120] is a continuation byte, so the cut moves back to 119 and drops the whole character.
    std::size_t cut = OS_LABEL_MAX_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
    out.resize(cut);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// One value as the shell reads it: unquoted, in single quotes (as written), or in double
// quotes with \ escaping $ " \ and `. Nothing for a quote left open.
std::optional<std::string> unquoted(std::string_view v) {
  if (v.empty()) return std::string();
  const char q = v.front();
  if (q != '"' && q != '\'') return std::string(v);
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (v.size() < 2 || v.back() != q) return std::nullopt;
  const std::string_view inner = v.substr(1, v.size() - 2);
  if (q == '\'') return std::string(inner);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size()) {
      const char next = inner[i + 1];
      if (next == '$' || next == '"' || next == '\\' || next == '`') {
        out += next;
        ++i;
        continue;
      }
    }
    // A backslash before any other character is kept along with that character.
    out += inner[i];
  }
  return out;
}

// The last usable line for a key wins; a later line that is malformed leaves the earlier value in
// place.
std::map<std::string, std::string, std::less<>> fields(std::string_view text) {
  std::map<std::string, std::string, std::less<>> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    auto value = unquoted(trimmed(line.substr(eq + 1)));
    if (!value || !validUtf8(*value)) continue;
    out[std::string(trimmed(line.substr(0, eq)))] = cleaned(*value);
  }
  return out;
}

}  // namespace

std::optional<std::string> readOsRelease(const std::vector<std::filesystem::path>& paths) {
  for (const auto& path : paths) {
    std::error_code error;
    // The error argument keeps a missing path from throwing; the next path is tried instead.
    if (!std::filesystem::is_regular_file(path, error)) continue;
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::string text(OS_RELEASE_MAX_BYTES, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read early, and gcount tells how much arrived.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
  }
  return std::nullopt;
}

std::string linuxVersionLabel(const std::optional<std::string>& osRelease,
                              std::string_view kernelRelease) {
  if (osRelease) {
    const auto f = fields(*osRelease);
    const auto get = [&](std::string_view key) {
      const auto it = f.find(key);
      return it == f.end() ? std::string() : it->second;
    };
    const auto name = get("NAME");
    const auto version = get("VERSION_ID");
    // Cleaned again because two values of 120 bytes and a space make 241, past the bound.
    if (!name.empty() && !version.empty()) return cleaned(name + " " + version);
    if (auto pretty = get("PRETTY_NAME"); !pretty.empty()) return pretty;
    if (!name.empty()) return name;
  }
  const std::string kernel = validUtf8(kernelRelease) ? cleaned(kernelRelease) : std::string();
  return kernel.empty() ? "Linux" : cleaned("Linux " + kernel);
}

}  // namespace vorn
