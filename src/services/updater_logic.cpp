/*
 * Decides whether a manifest offers a newer package, and replaces the installed file with a
 * package whose signature verifies. A package goes through create(), any number of append() calls
 * and then installStaged(), which flushes, verifies, names and renames in that order; after a
 * success the StagedPackage is spent. Its folder and file descriptors and its temporary name
 * belong to that object, so an early return cleans up by destroying it. Creation and
 * removeStalePackages() both take their prefix from placeOf(), which is how leftovers are
 * recognised.
 */
#include "services/updater_logic.h"

#include <fcntl.h>
#include <sys/file.h>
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
#include "services/unlocked_files.h"

namespace vorn {
namespace {

using json = nlohmann::json;

// A missing key and a value of another type both give an empty string, so callers only have to
// test for empty.
std::string optionalText(const json& object, const char* key) {
  const auto it = object.find(key);
  return (it != object.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// Reads errno, so it has to be called right after the failed step, before a close() can change it.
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
    // write() may take less than it was given: when 4 of 10 bytes are written, the next round
    // starts at the fifth and asks for 6.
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
  // An equal or older version ends here as a success without an update. The platform entry is
  // looked at only afterwards, so its absence is an error only for a newer version.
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

namespace {

struct PackagePlace {
  std::string directory;
  std::string prefix;
};

// Splits "/opt/app/vorn" into the folder "/opt/app" and the prefix ".vorn.update-"; for "/vorn"
// the folder is "/". A path without a slash, or ending in one, gives nullopt, as it has no folder
// or no file name to work with.
std::optional<PackagePlace> placeOf(const std::string& targetPath) {
  const std::size_t slash = targetPath.rfind('/');
  if (slash == std::string::npos || slash + 1 == targetPath.size()) return std::nullopt;
  // Appended rather than "." + …: GCC 12 at -O3 (the release build) reports a false -Wrestrict
  // overlap for a literal prepended to a temporary string.
  std::string prefix = ".";
  prefix.append(targetPath, slash + 1).append(".update-");
  return PackagePlace{slash == 0 ? "/" : targetPath.substr(0, slash), std::move(prefix)};
}

}  // namespace

Result<StagedPackage> StagedPackage::create(const std::string& targetPath, bool unnamedTemporary) {
  using R = Result<StagedPackage>;
  const std::optional<PackagePlace> place = placeOf(targetPath);
  if (!place) return R::failure("could not install the update: not a file path: " + targetPath);
  const int dir = ::open(place->directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return R::failure(writeFailure("open the folder").error());

  int fd = -1;
  std::unique_ptr<TemporaryFile> named;
  // Opened for reading as well, since the signature check later gets this same descriptor. Where
  // O_TMPFILE is not supported, `fd` stays negative and the loop below creates a named file.
  if (unnamedTemporary) fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0755);
  // Skipped when the unnamed file was opened. A name already in use or a file swept before it was
  // locked costs one of the eight attempts; other errors of the open end the loop at once.
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    const std::optional<std::string> name = randomName(place->prefix);
    if (!name) break;
    fd = ::openat(dir, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    named = std::make_unique<TemporaryFile>(dir, *name);
    if (!lockNewFile(fd)) {
      named.reset();
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    // The message is built before the folder is closed, as close() may overwrite errno.
    const Status failed = writeFailure("create temporary file");
    ::close(dir);
    return R::failure(failed.error());
  }
  // An unnamed file needs no lock until it gets a name; taking it now costs nothing.
  if (!named) ::flock(fd, LOCK_EX);
  // From here the object owns both descriptors and the name, so the failure return below needs no
  // cleanup of its own.
  StagedPackage package(targetPath, place->prefix, dir, fd, std::move(named));
  // The mode given to openat() is cut down by the umask: with 077 the file would be 0700. fchmod()
  // is not affected by it.
  if (::fchmod(fd, 0755) != 0) return R::failure(writeFailure("set mode").error());
  return R::success(std::move(package));
}

StagedPackage::StagedPackage(std::string target, std::string prefix, int dir, int fd,
                             std::unique_ptr<TemporaryFile> named)
    : target_(std::move(target)),
      prefix_(std::move(prefix)),
      dir_(dir),
      fd_(fd),
      named_(std::move(named)) {}

// Leaves the source with -1 for both descriptors and no named file, so its destructor neither
// closes nor removes what now belongs to this object.
StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : target_(std::move(other.target_)),
      prefix_(std::move(other.prefix_)),
      dir_(std::exchange(other.dir_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      named_(std::move(other.named_)) {}

StagedPackage::~StagedPackage() {
  named_.reset();  // removes the name unless it was put in place; needs the folder still open
  if (fd_ >= 0) ::close(fd_);
  if (dir_ >= 0) ::close(dir_);
}

Status StagedPackage::append(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0 || !writeAll(fd_, bytes)) return writeFailure("write");
  return Status::success();
}

Status installStaged(StagedPackage& package, std::string_view signatureText,
                     std::string_view publicKeyText) {
  // The descriptor is -1 after a successful install or a move, so a package cannot be installed
  // twice.
  if (package.fd_ < 0) return Status::failure("could not install the update: no package");
  // A late write error shows here; the descriptor stays open (and locked) until the rename.
  if (::fsync(package.fd_) != 0) return writeFailure("flush");
  // Takes the open descriptor rather than a path, since a package that is still unnamed has none.
  if (const Status verified = verifyMinisignFile(publicKeyText, signatureText, package.fd_);
      !verified) {
    return Status::failure("update signature did not verify: " + verified.error());
  }
  // Only a verified package gets a name, for the moment until the rename.
  for (int attempt = 0; !package.named_ && attempt < 8; ++attempt) {
    const std::optional<std::string> name = randomName(package.prefix_);
    if (!name) break;
    if (linkUnnamed(package.fd_, package.dir_, *name)) {
      package.named_ = std::make_unique<TemporaryFile>(package.dir_, *name);
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (!package.named_) return writeFailure("name the package");
  // placeOf() refused a path without a slash at creation, so rfind() finds one here.
  const std::string targetName = package.target_.substr(package.target_.rfind('/') + 1);
  // Both names are relative to the folder opened at creation, and the rename is atomic: the target
  // name leads to the old file or the new one, with no gap between. When it fails, `named_` still
  // holds the temporary name and removes it with the package.
  if (::renameat(package.dir_, package.named_->name().c_str(), package.dir_, targetName.c_str()) !=
      0) {
    return writeFailure("replace");
  }
  package.named_->keep();
  package.named_.reset();
  ::close(std::exchange(package.fd_, -1));
  // Makes the rename itself durable; the new file is in place either way.
  ::fsync(package.dir_);
  return Status::success();
}

std::size_t removeStalePackages(const std::string& targetPath) {
  const std::optional<PackagePlace> place = placeOf(targetPath);
  if (!place) return 0;
  const auto ours = [&](std::string_view name) {
    // Something has to follow the prefix: ".vorn.update-1f" is a candidate, a bare ".vorn.update-"
    // is not.
    return name.starts_with(place->prefix) && name.size() > place->prefix.size();
  };
  // A download under way holds its package locked; only the same file is removed.
  return takeUnlockedFiles(place->directory, ours, [](int dir, const char* name, int) {
    // Runs while the sweep holds the file's lock; a file that cannot be unlinked is not counted.
    return ::unlinkat(dir, name, 0) == 0;
  });
}

Status installVerified(std::span<const std::uint8_t> package, std::string_view signatureText,
                       std::string_view publicKeyText, const std::string& targetPath) {
  auto staged = StagedPackage::create(targetPath);
  if (!staged) return Status::failure(staged.error());
  // Returning here destroys `staged`, and the partly written file goes with it.
  if (const Status written = staged.value().append(package); !written) return written;
  return installStaged(staged.value(), signatureText, publicKeyText);
}

}  // namespace vorn
