#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vorn {

inline constexpr std::string_view kLinuxPlatformKey = "linux-x86_64";

// The update manifest at the configured endpoint:
//   {"version": "0.5.0", "notes": "…", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/vorn_desktop", "signature": "…"}}}
// "signature" is the text of the package's .minisig file as `minisign -S` writes it (four
// lines), not its Base64. "notes" and "pub_date" may be missing.
struct UpdateInfo {
  std::string version;
  std::string date;       // pub_date, empty when missing
  std::string body;       // notes, empty when missing
  std::string url;        // the package: the new executable itself
  std::string signature;  // .minisig text
  std::string rawJson;    // the whole manifest, compact
};

// Updates are offered only with an endpoint to ask and a public key that can verify what comes
// back: without a key every install would fail its signature check.
bool updatesConfigured(std::string_view endpoint, std::string_view publicKeyText);

// The update the manifest offers for the platform when its version is strictly newer than
// currentVersion; nullopt when it is not. Fails on a manifest that does not parse, a version
// that is not semantic, or a newer version with no usable entry for the platform.
Result<std::optional<UpdateInfo>> checkManifest(std::string_view manifestJson,
                                                std::string_view currentVersion,
                                                std::string_view platformKey);

// Verifies the whole package against the signature and the configured public key, and only then
// replaces targetPath: a temporary file beside it (mode 0755), written, flushed to disk and
// renamed over the target. On any failure the installed file is untouched and no temporary
// file is left behind.
Status installVerified(std::span<const std::uint8_t> package, std::string_view signatureText,
                       std::string_view publicKeyText, const std::string& targetPath);

}  // namespace vorn
