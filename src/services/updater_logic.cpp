#include "services/updater_logic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "services/minisign.h"
#include "services/semver.h"

namespace vorn {
namespace {

using json = nlohmann::json;

std::string optionalText(const json& object, const char* key) {
  const auto it = object.find(key);
  return (it != object.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing can report a late write error, so it is checked on the success path.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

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

bool updatesConfigured(std::string_view endpoint, std::string_view publicKeyText) {
  return !endpoint.empty() && static_cast<bool>(parseMinisignPublicKey(publicKeyText));
}

Result<std::optional<UpdateInfo>> checkManifest(std::string_view manifestJson,
                                                std::string_view currentVersion,
                                                std::string_view platformKey) {
  using R = Result<std::optional<UpdateInfo>>;
  const json manifest = json::parse(manifestJson, nullptr, /*allow_exceptions=*/false);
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
  update.rawJson = manifest.dump();
  return R::success(std::move(update));
}

Status installVerified(std::span<const std::uint8_t> package, std::string_view signatureText,
                       std::string_view publicKeyText, const std::string& targetPath) {
  if (const Status verified = verifyMinisign(publicKeyText, signatureText, package); !verified) {
    return Status::failure("update signature did not verify: " + verified.error());
  }
  const std::size_t slash = targetPath.rfind('/');
  if (slash == std::string::npos || slash + 1 == targetPath.size()) {
    return Status::failure("could not install the update: not a file path: " + targetPath);
  }
  const std::string directory = slash == 0 ? "/" : targetPath.substr(0, slash);
  // Same directory as the target, so that the rename cannot cross file systems.
  std::string pattern = directory + "/." + targetPath.substr(slash + 1) + ".update-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');

  FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
  if (file.get() < 0) return writeFailure("create temporary file");
  const std::string tempPath(name.data());
  TempFileGuard guard(tempPath);

  if (::fchmod(file.get(), 0755) != 0) return writeFailure("set mode");
  if (!writeAll(file.get(), package)) return writeFailure("write");
  if (::fsync(file.get()) != 0) return writeFailure("flush");
  if (!file.close()) return writeFailure("close");
  if (::rename(tempPath.c_str(), targetPath.c_str()) != 0) return writeFailure("replace");
  guard.release();

  // Makes the rename itself durable; the new file is in place either way.
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return Status::success();
}

}  // namespace vorn
