/*
 * Follows an update from the manifest to the installed file. The manifest tests pass JSON text to
 * checkManifest and look at the offer or the error. The install tests work on real files: they
 * sign a package with the minisign tool and hand it over whole to installVerified, or in pieces
 * through StagedPackage and installStaged. They share one key pair, but each starts with its own
 * directory and old executable, and each checks that nothing else is left beside it.
 */
#include "services/updater_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include "context/application_context.h"
#include "test_support.h"

namespace vorn {
namespace {

using testing::bytesOf;
using ::testing::HasSubstr;
using testing::readText;
using testing::writeText;

// platforms goes in as raw JSON, so a test can pass an array or a broken entry; version is wrapped
// in quotes. The \n in the notes stays two characters here and becomes a line break when the JSON
// is parsed.
std::string manifest(const std::string& version, const std::string& platforms) {
  return R"({"version": ")" + version +
         R"(", "notes": "  Faster merges.\n", "pub_date": "2025-03-01T10:00:00Z", "platforms": )" +
         platforms + "}";
}

const std::string kLinuxEntry =
    R"({"linux-x86_64": {"url": "https://dl.vornkits.app/vorn_desktop", "signature": "sig"}})";

TEST(UpdatesConfiguredTest, NeedsAnEndpointAndAUsablePublicKey) {
  const testing::MinisignKit kit;
  ASSERT_TRUE(kit.ready());
  const std::string key = kit.publicKeyFileText();
  const std::string endpoint = "https://dl.vornkits.app/desktop-app/latest.json";
  struct Case {
    std::string endpoint, key;
    bool configured;
  };
  const Case cases[] = {
      {endpoint, key, true},    {endpoint, "", false},  // the default build setting
      {endpoint, "   ", false}, {endpoint, "not a key", false}, {"", key, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint + " / " + c.key);
    EXPECT_EQ(updatesConfigured(c.endpoint, c.key), c.configured);
  }
}

TEST(CheckManifestTest, OffersOnlyAStrictlyNewerVersion) {
  struct Case {
    const char* version;
    bool offered;
  };
  const Case cases[] = {{"0.4.1", true},  {"0.5.0-beta.1", true},   {"1.0.0", true},
                        {"0.4.0", false}, {"0.4.0+rebuild", false}, {"0.4.0-rc.9", false},
                        {"0.3.99", false}};
  for (const Case& c : cases) {
    const auto result = checkManifest(manifest(c.version, kLinuxEntry), "0.4.0", kLinuxPlatformKey);
    // There are two layers: ok() says the manifest was usable, and the optional inside says
    // whether it holds an update. An older or equal version is therefore a success without a
    // value, not an error.
    ASSERT_TRUE(result.ok()) << c.version << ": " << result.error();
    EXPECT_EQ(result.value().has_value(), c.offered) << c.version;
  }
}

TEST(CheckManifestTest, GivesTheUpdateFields) {
  const auto result = checkManifest(manifest("0.5.0", kLinuxEntry), "0.4.0", kLinuxPlatformKey);
  ASSERT_TRUE(result.ok()) << result.error();
  const UpdateInfo& update = *result.value();
  EXPECT_EQ(update.version, "0.5.0");
  EXPECT_EQ(update.date, "2025-03-01T10:00:00Z");
  // The notes come through untrimmed, with their leading spaces and final line break.
  EXPECT_EQ(update.body, "  Faster merges.\n");
  EXPECT_EQ(update.url, "https://dl.vornkits.app/vorn_desktop");
  EXPECT_EQ(update.signature, "sig");
  // The dump is compact JSON, so there is no space after the colon although the input has one.
  EXPECT_THAT(update.manifest.dump(), HasSubstr(R"("version":"0.5.0")"));
}

TEST(CheckManifestTest, FailsOnManifestsItCannotUse) {
  // Wherever the version parses it is 0.5.0, newer than 0.4.0, so these cases cannot pass for want
  // of an update; the defect itself has to cause the failure.
  const std::string cases[] = {
      "",
      "not json",
      "[1]",
      R"({"platforms": {}})",
      manifest("v0.5.0", kLinuxEntry),
      manifest("0.5", kLinuxEntry),
      manifest("0.5.0", "{}"),
      manifest("0.5.0", "[]"),
      manifest("0.5.0", R"({"darwin-x86_64": {"url": "https://x/y", "signature": "s"}})"),
      manifest("0.5.0", R"({"linux-x86_64": {"signature": "s"}})"),
      manifest("0.5.0", R"({"linux-x86_64": {"url": "file:///tmp/x", "signature": "s"}})"),
      manifest("0.5.0", R"({"linux-x86_64": {"url": "https://x/y"}})"),
      manifest("0.5.0", R"({"linux-x86_64": {"url": "https://x/y", "signature": 5}})"),
  };
  for (const std::string& json : cases) {
    EXPECT_FALSE(checkManifest(json, "0.4.0", kLinuxPlatformKey).ok()) << json;
  }
  // Here the manifest is good and the running version, "0.4", is malformed. That too is an error
  // and not "no update".
  EXPECT_FALSE(checkManifest(manifest("0.5.0", kLinuxEntry), "0.4", kLinuxPlatformKey).ok());
}

TEST(CheckManifestTest, ANewerManifestNestedDeepIsRefusedNotWalked) {
  // 33 arrays exceed 32 levels whether or not the enclosing object is counted. The larger depths
  // could exhaust the stack of code that recurses once per bracket. Version and platform entry are
  // valid, so the nesting is the only ground for refusal.
  for (const std::size_t depth : {33, 60000, 100000}) {
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    const std::string text =
        R"({"version": "0.5.0", "junk": )" + deep + R"(, "platforms": )" + kLinuxEntry + "}";
    const auto update = checkManifest(text, "0.4.0", kLinuxPlatformKey);
    ASSERT_FALSE(update.ok()) << depth;
    EXPECT_EQ(update.error(), "update manifest is nested deeper than 32 levels") << depth;
  }
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes the terminating NUL that sodium writes: 3 bytes need 4 characters
  // plus 1, and dropping the last leaves 4.
  out.pop_back();
  return out;
}

// The key pair is made once for the suite because it takes a run of an external tool, while
// googletest builds a new fixture, and with it a new directory, for each test. Tests may therefore
// change files freely but must leave kit_ as it is.
class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kit_ = std::make_unique<testing::MinisignKit>(); }
  static void TearDownTestSuite() { kit_.reset(); }
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the bodies can use kit_ without
    // asking again.
    if (!kit_->ready()) GTEST_SKIP() << "minisign tool not available";
    writeText(target_, kInstalled);
    // 0700 differs from the 0755 expected after an install, so the test can tell that the
    // installer sets the mode instead of keeping the old one.
    std::filesystem::permissions(target_, std::filesystem::perms(0700));
  }

  // Nothing but the installed executable may be left in its directory.
  void expectOnlyTheTarget() const {
    std::size_t entries = 0;
    // The iterator also lists names that begin with a dot, so a hidden package left behind is
    // counted.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      ++entries;
    }
    EXPECT_EQ(entries, 1u);
  }

  static inline std::unique_ptr<testing::MinisignKit> kit_;
  static constexpr std::string_view kInstalled = "old executable";
  testing::TempDir dir_;
  // Must stay below dir_, because members are initialised in order of declaration and this one
  // reads dir_.
  const std::string target_ = dir_ / "vorn_desktop";
  // The length is explicit because the text contains a NUL: 14 + 1 + 1 + 3 = 19 bytes, where a
  // plain conversion would stop after 14. The literal is split because the E of "ELF" would
  // otherwise be read as a further hex digit of \x7f.
  const std::string package_ = std::string(
      "new executable\0\x7f"
      "ELF",
      19);
};

TEST_F(InstallTest, VerifiedPackageReplacesTheExecutable) {
  // installVerified is given the whole key file encoded as base64, whereas UpdatesConfiguredTest
  // passes the text of the file as it is.
  const std::string key = base64(kit_->publicKeyFileText());
  const Status status = installVerified(bytesOf(package_), kit_->sign(package_), key, target_);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(readText(target_), package_);
  struct stat info {};
  ASSERT_EQ(::stat(target_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  expectOnlyTheTarget();
}

TEST_F(InstallTest, RefusedPackageLeavesTheExecutableUntouched) {
  const std::string key = base64(kit_->publicKeyFileText());
  const std::string signature = kit_->sign(package_);
  std::string tampered = package_;
  // Flips the lowest bit of the last byte, F to G, so the size stays the same and only the content
  // can give it away.
  tampered.back() ^= 1;
  testing::MinisignKit other;
  ASSERT_TRUE(other.ready());

  struct Case {
    const char* what;
    std::string package, signature, key;
  };
  // Both mismatches are covered: the right signature checked with a foreign key, and a foreign
  // signature checked with the right key.
  const Case cases[] = {
      {"tampered package", tampered, signature, key},
      {"truncated package", package_.substr(0, 10), signature, key},
      {"wrong key", package_, signature, base64(other.publicKeyFileText())},
      {"signature by another key", package_, other.sign(package_), key},
      {"no signature", package_, "", key},
      {"no key", package_, signature, ""},
  };
  for (const Case& c : cases) {
    const Status status = installVerified(bytesOf(c.package), c.signature, c.key, target_);
    EXPECT_FALSE(status.ok()) << c.what;
    EXPECT_THAT(status.error(), HasSubstr("signature")) << c.what;
    // Checked after every case, since all cases share one target and a later refusal could hide an
    // earlier write.
    EXPECT_EQ(readText(target_), kInstalled) << c.what;
  }
  expectOnlyTheTarget();
}

TEST_F(InstallTest, UnwritableTargetIsReportedAndNothingIsLeftBehind) {
  const std::string key = base64(kit_->publicKeyFileText());
  const std::string signature = kit_->sign(package_);
  // Package, signature and key are all good, so the failure comes from the file system, and the
  // message differs from that of a refused signature.
  const Status missingDir =
      installVerified(bytesOf(package_), signature, key, dir_ / "missing/vorn_desktop");
  EXPECT_FALSE(missingDir.ok());
  EXPECT_THAT(missingDir.error(), HasSubstr("could not install the update"));

  // A directory in the target's place cannot be replaced by a file.
  const std::string occupied = dir_ / "occupied";
  // The inner directory makes the target non-empty and shows afterwards that its contents were not
  // cleared to make room.
  std::filesystem::create_directories(occupied + "/keep");
  EXPECT_FALSE(installVerified(bytesOf(package_), signature, key, occupied).ok());
  EXPECT_TRUE(std::filesystem::is_directory(occupied + "/keep"));
  std::filesystem::remove_all(occupied);
  expectOnlyTheTarget();
  EXPECT_EQ(readText(target_), kInstalled);
}

// A download ended from outside leaves nothing beside the executable: by SIGTERM, SIGINT or
// SIGHUP whether the package has a name meanwhile or not; by SIGKILL nothing with an unnamed
// package, and a named one is removed at the next start.
TEST_F(InstallTest, ADownloadEndedBySignalLeavesOnlyTheExecutable) {
  // The fast style forks without running the test program anew, so the child works in this
  // fixture's directory. A child started afresh would build its own, and the checks below would
  // look in the wrong place.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const bool unnamed : {true, false}) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
      // The child exits with 3 if the package could not be created or is not of the wanted kind,
      // and with 0 if it survives the signal; either fails the expectation. Death by a signal runs
      // no destructors, so the clean-up being tested cannot come from the one of staged.
      EXPECT_EXIT(
          {
            auto staged = StagedPackage::create(target_, unnamed);
            if (!staged || staged.value().named() == unnamed) ::_exit(3);
            (void)staged.value().append(bytesOf(std::string(100000, 'p')));
            ::raise(signal);
            ::_exit(0);
          },
          ::testing::KilledBySignal(signal), "")
          << "unnamed " << unnamed << ", signal " << signal;
      // SIGKILL cannot be caught, so the named file is still there and the sweep has to report
      // exactly one removal.
      if (!unnamed && signal == SIGKILL) {
        EXPECT_EQ(removeStalePackages(target_), 1u);
      }
      expectOnlyTheTarget();
      EXPECT_EQ(readText(target_), kInstalled);
    }
  }
}

TEST_F(InstallTest, TheStartUpSweepLeavesADownloadUnderWayAndOtherFilesAlone) {
  const std::string key = base64(kit_->publicKeyFileText());
  // false asks for a package with a name, the kind that the sweep can come across in the
  // directory.
  auto underWay = StagedPackage::create(target_, false);
  ASSERT_TRUE(underWay.ok()) << underWay.error();
  ASSERT_TRUE(underWay.value().append(bytesOf(package_)).ok());
  writeText(dir_ / ".vorn_desktop.update-Qx81Zt", "left by a killed run");
  writeText(dir_ / ".vorn_desktop.updated", "not a package name");
  writeText(dir_ / "notes.update-1", "someone else's");
  // The name fits the pattern of a package, but the entry is a link to the executable, so the
  // sweep must leave both alone.
  std::filesystem::create_symlink(target_, dir_ / ".vorn_desktop.update-link");
  // Of the packages and look-alikes in the directory, only the Qx81Zt file is stale, hence one.
  EXPECT_EQ(removeStalePackages(target_), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".vorn_desktop.update-Qx81Zt"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / ".vorn_desktop.updated"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "notes.update-1"));
  // is_symlink looks at the link itself, whereas exists would follow it to the target.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / ".vorn_desktop.update-link"));
  // The download under way still installs.
  const Status installed = installStaged(underWay.value(), kit_->sign(package_), key);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(readText(target_), package_);
  // The surviving extras are removed by hand so that the final count sees only the executable;
  // removing the link does not touch what it points to.
  std::filesystem::remove(dir_ / ".vorn_desktop.updated");
  std::filesystem::remove(dir_ / "notes.update-1");
  std::filesystem::remove(dir_ / ".vorn_desktop.update-link");
  expectOnlyTheTarget();
}

}  // namespace
}  // namespace vorn
