#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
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
  std::string date;         // pub_date, empty when missing
  std::string body;         // notes, empty when missing
  std::string url;          // the package: the new executable itself
  std::string signature;    // .minisig text
  nlohmann::json manifest;  // the whole manifest
};

// The largest manifest read; a real one is well under a kilobyte.
inline constexpr std::size_t kManifestMaxBytes = std::size_t{1} << 20;

// The update the manifest offers for the platform when its version is strictly newer than
// currentVersion; nullopt when it is not. Fails on a manifest that does not parse, a version
// that is not semantic, or a newer version with no usable entry for the platform.
Result<std::optional<UpdateInfo>> checkManifest(std::string_view manifestJson,
                                                std::string_view currentVersion,
                                                std::string_view platformKey);

// The package while it downloads: a temporary file beside the installed one (same directory,
// so that a rename replaces it; mode 0755), removed again unless installStaged put it in place.
class StagedPackage {
 public:
  static Result<StagedPackage> create(const std::string& targetPath);
  StagedPackage(StagedPackage&& other) noexcept;
  StagedPackage& operator=(StagedPackage&&) = delete;
  StagedPackage(const StagedPackage&) = delete;
  StagedPackage& operator=(const StagedPackage&) = delete;
  ~StagedPackage();

  Status append(std::span<const std::uint8_t> bytes);
  const std::string& path() const { return path_; }

 private:
  friend Status installStaged(StagedPackage& package, std::string_view signatureText,
                              std::string_view publicKeyText);
  StagedPackage(std::string path, std::string target, int fd);

  std::string path_;
  std::string target_;
  int fd_ = -1;
};

// Flushes the package to disk and verifies the whole file against the signature and the
// configured public key; only then renames it over the installed file. On any failure the
// installed file is untouched and the package file is removed.
Status installStaged(StagedPackage& package, std::string_view signatureText,
                     std::string_view publicKeyText);

// Both steps for a package held in memory.
Status installVerified(std::span<const std::uint8_t> package, std::string_view signatureText,
                       std::string_view publicKeyText, const std::string& targetPath);

}  // namespace vorn
