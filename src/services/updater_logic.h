#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "services/temporary_files.h"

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

// The package while it downloads: a file beside the installed one (same directory, so that a
// rename replaces it; mode 0755). It has no name until installStaged puts it in place, so the
// system drops it however the program ends; where the file system has no unnamed files (or
// `unnamedTemporary` is false) it is a hidden named one, removed on failure and when SIGTERM,
// SIGINT or SIGHUP ends the program. Either way it is locked while this object holds it, so
// that removeStalePackages leaves it alone.
class StagedPackage {
 public:
  static Result<StagedPackage> create(const std::string& targetPath, bool unnamedTemporary = true);
  StagedPackage(StagedPackage&& other) noexcept;
  StagedPackage& operator=(StagedPackage&&) = delete;
  StagedPackage(const StagedPackage&) = delete;
  StagedPackage& operator=(const StagedPackage&) = delete;
  ~StagedPackage();

  Status append(std::span<const std::uint8_t> bytes);
  // Whether the package has a name in the folder yet.
  bool named() const { return named_ != nullptr; }

 private:
  friend Status installStaged(StagedPackage& package, std::string_view signatureText,
                              std::string_view publicKeyText);
  StagedPackage(std::string target, std::string prefix, int dir, int fd,
                std::unique_ptr<TemporaryFile> named);

  std::string target_;  // the installed file's path
  std::string prefix_;  // of the package's names: ".<installed name>.update-"
  int dir_ = -1;        // the folder of both
  int fd_ = -1;
  std::unique_ptr<TemporaryFile> named_;
};

// Removes the packages that an earlier run left beside the installed file at `targetPath`
// (a run ended by SIGKILL or a power cut while it downloaded into a named file): every file of
// the package names that no running download holds. Answers how many were removed.
std::size_t removeStalePackages(const std::string& targetPath);

// Flushes the package to disk and verifies the whole file against the signature and the
// configured public key; only then renames it over the installed file. On any failure the
// installed file is untouched and the package file is removed.
Status installStaged(StagedPackage& package, std::string_view signatureText,
                     std::string_view publicKeyText);

// Both steps for a package held in memory.
Status installVerified(std::span<const std::uint8_t> package, std::string_view signatureText,
                       std::string_view publicKeyText, const std::string& targetPath);

}  // namespace vorn
