/*
 * Answers requests for the interface's files. serveAsset turns the raw path into a table path,
 * tries a fixed series of keys and returns the first file the table can deliver, with its MIME
 * type and, for pages, a security policy. The entry page is the last key tried, so an unknown path
 * yields that page, not an error. No state is kept between requests.
 */
#include "context/asset_serving.h"

#include <array>
#include <cstring>

#include "common/percent.h"

namespace vorn {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view sig, std::size_t at = 0) {
  // The size test guards the memcmp, so content shorter than the signature simply does not match.
  return bytes.size() >= at + sig.size() &&
         std::memcmp(bytes.data() + at, sig.data(), sig.size()) == 0;
}

std::string_view extensionOf(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

}  // namespace

std::string utf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t need = 0;
    // These bounds narrow only the second byte. They keep out overlong forms after E0 and F0,
    // surrogates after ED, and values above U+10FFFF after F4.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // A stray continuation byte, C0, C1 or anything from F5 up cannot start a sequence and is
      // replaced on its own.
      out += kReplacement;
      ++i;
      continue;
    }
    // Maximal-subpart rule: a broken sequence is replaced once, and the byte that broke
    // it starts the next attempt.
    std::size_t j = 1;
    for (; j <= need; ++j) {
      if (i + j >= n) break;
      const unsigned char b = s[i + j];
      const unsigned char l = j == 1 ? lo : 0x80;
      const unsigned char h = j == 1 ? hi : 0xBF;
      if (b < l || b > h) break;
    }
    // For E2 82 41 the loop stops at j = 2, so E2 82 becomes one U+FFFD and 41 is read next as
    // "A". As j is at least 1, each round moves forward.
    if (j == need + 1) {
      out.append(bytes.substr(i, need + 1));
      i += need + 1;
    } else {
      out += kReplacement;
      i += j;
    }
  }
  return out;
}

std::string decodeRequestPath(std::string_view rawPath) {
  std::string_view path = rawPath;
  // The trailing slash goes before decoding and the leading one after it, so an escaped slash at
  // the end survives while one at the start is removed.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = utf8Lossy(percentDecode(path));
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

std::string mimeTypeFor(std::string_view key, std::span<const std::uint8_t> bytes) {
  // The explicit length is needed because the signature begins with a NUL. Built from the bare
  // literal, the view would be empty and match every file.
  if (startsWith(bytes, std::string_view("\0asm", 4))) return "application/wasm";
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (startsWith(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
  if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return "image/gif";
  // RIFF is a general container; its 4-byte size field sits between the two marks, hence offset 8.
  if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) return "image/webp";
  if (startsWith(bytes, "wOF2")) return "font/woff2";
  if (startsWith(bytes, "wOFF")) return "font/woff";
  if (startsWith(bytes, "%PDF-")) return "application/pdf";

  struct Entry {
    std::string_view ext, mime;
  };
  static constexpr std::array<Entry, 22> kByExtension{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"wasm", "application/wasm"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"pfb", "application/x-font-type1"},
      {"icc", "application/vnd.iccprofile"},
      {"pdf", "application/pdf"},
      {"xml", "application/xml"},
  }};
  // The comparison is case-sensitive, so "PNG" in capitals finds no entry.
  const auto ext = extensionOf(key);
  for (const auto& e : kByExtension) {
    if (e.ext == ext) return std::string(e.mime);
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serveAsset(const AssetTable& table, const SecurityPolicy& policy,
                                      std::string_view rawPath) {
  const std::string path = decodeRequestPath(rawPath);
  // For "about" the order is "/about", "/about.html", "/about/index.html", then "/index.html".
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const auto& key : candidates) {
    auto bytes = table.get(key);
    // A file whose stream is damaged is passed over like an absent one, and the next key is tried.
    if (!bytes) continue;
    ServedAsset served;
    served.key = key;
    // The type must be worked out before the next line moves the bytes away.
    served.mimeType = mimeTypeFor(key, *bytes);
    served.body = std::move(*bytes);
    // The key that was found decides, not the requested path, so a fallback to the entry page
    // carries its policy too.
    if (key.ends_with(".html")) served.contentSecurityPolicy = policyHeader(policy, table, key);
    return served;
  }
  return std::nullopt;
}

}  // namespace vorn
