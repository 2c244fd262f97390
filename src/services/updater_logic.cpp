#include "services/updater_logic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "common/checked_json.h"
#include "common/minisign.h"
#include "common/semver.h"

namespace vorn {
namespace {

using json = nlohmann::json;

std::string optionalText(const json& object, const char* key) {
  const auto it = object.find(key);
  return (it != object.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

Status writeFailure(const char* step) {
  return Status::failure(std::string("could not install the update: ") + step + ": " +
                         std::strerror(errno));
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Result<std::optional<UpdateInfo>> checkManifest(std::string_view manifestJson,
                                                std::string_view currentVersion,
                                                std::string_view platformKey) {
  using R = Result<std::optional<UpdateInfo>>;
  // Checked before anything walks it: a manifest nested thousands deep would recurse as deep.
  Result<json> parsed = parseCheckedJson(manifestJson, kManifestMaxBytes);
  if (!parsed) return R::failure("update manifest is " + parsed.error());
  const json& manifest = parsed.value();
  if (!manifest.is_object()) return R::failure("update manifest is not a JSON object");
  const std::string versionText = optionalText(manifest, "version");
  const std::optional<SemVer> offered = parseSemVer(versionText);
  if (!offered) return R::failure("update manifest has no valid version");
  const std::optional<SemVer> current = parseSemVer(currentVersion);
  if (!current) return R::failure("running version is not a semantic version");
  if (!isStrictlyNewer(*offered, *current)) return R::success(std::nullopt);

  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) {
    return R::failure("update manifest lists no platforms");
  }
  const auto entry = platforms->find(std::string(platformKey));
  if (entry == platforms->end() || !entry->is_object()) {
    return R::failure("update manifest has no entry for " + std::string(platformKey));
  }
  UpdateInfo update;
  update.version = versionText;
  update.date = optionalText(manifest, "pub_date");
  update.body = optionalText(manifest, "notes");
  update.url = optionalText(*entry, "url");
  update.signature = optionalText(*entry, "signature");
  // The download client speaks many protocols; the package may only come over the web.
  if (!update.url.starts_with("https://") && !update.url.starts_with("http://")) {
    return R::failure("update manifest has no http(s) package url");
  }
  if (update.signature.empty()) return R::failure("update manifest has no signature");
  update.manifest = manifest;
  return R::success(std::move(update));
}

Result<StagedPackage> StagedPackage::create(const std::string& targetPath) {
  using R = Result<StagedPackage>;
  const std::size_t slash = targetPath.rfind('/');
  if (slash == std::string::npos || slash + 1 == targetPath.size()) {
    return R::failure("could not install the update: not a file path: " + targetPath);
  }
  const std::string directory = slash == 0 ? "/" : targetPath.substr(0, slash);
  std::string pattern = directory + "/." + targetPath.substr(slash + 1) + ".update-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return R::failure(writeFailure("create temporary file").error());
  }
  StagedPackage package(name.data(), targetPath, fd);
  if (::fchmod(fd, 0755) != 0) return R::failure(writeFailure("set mode").error());
  return R::success(std::move(package));
}

StagedPackage::StagedPackage(std::string path, std::string target, int fd)
    : path_(std::move(path)), target_(std::move(target)), fd_(fd) {}

StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      fd_(std::exchange(other.fd_, -1)) {
  other.path_.clear();
}

StagedPackage::~StagedPackage() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

Status StagedPackage::append(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0 || !writeAll(fd_, bytes)) return writeFailure("write");
  return Status::success();
}

Status installStaged(StagedPackage& package, std::string_view signatureText,
                     std::string_view publicKeyText) {
  if (package.fd_ < 0) return Status::failure("could not install the update: no package");
  if (::fsync(package.fd_) != 0) return writeFailure("flush");
  if (const Status verified = verifyMinisignFile(publicKeyText, signatureText, package.fd_);
      !verified) {
    return Status::failure("update signature did not verify: " + verified.error());
  }
  // Closing can report a late write error, so it is checked before the file is used.
  const int fd = std::exchange(package.fd_, -1);
  if (::close(fd) != 0) return writeFailure("close");
  if (::rename(package.path_.c_str(), package.target_.c_str()) != 0) {
    return writeFailure("replace");
  }
  package.path_.clear();

  // Makes the rename itself durable; the new file is in place either way.
  const std::string directory = package.target_.substr(0, package.target_.rfind('/'));
  const int dir =
      ::open(directory.empty() ? "/" : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Status::success();
}

Status installVerified(std::span<const std::uint8_t> package, std::string_view signatureText,
                       std::string_view publicKeyText, const std::string& targetPath) {
  auto staged = StagedPackage::create(targetPath);
  if (!staged) return Status::failure(staged.error());
  if (const Status written = staged.value().append(package); !written) return written;
  return installStaged(staged.value(), signatureText, publicKeyText);
}

}  // namespace vorn
