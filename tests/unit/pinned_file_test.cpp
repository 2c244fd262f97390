#include "services/pinned_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// The file read as the page reads a drop: piece after piece up to the pinned size.
std::string textOf(const PinnedFile& pinned, std::size_t piece = 5) {
  std::string text;
  while (text.size() < pinned.size) {
    const auto read = readPinnedRange(pinned, text.size(), piece);
    if (!read) return "error: " + read.error();
    if (read.value().empty()) return "error: an empty piece before the end";
    text.append(read.value().begin(), read.value().end());
  }
  return text;
}

class PinnedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    testing::writeText(p("dropped.txt"), "dropped bytes");
    testing::writeText(p("other.txt"), "other bytes");
  }
  std::string p(std::string_view relative) const { return dir_ / relative; }

  testing::TempDir dir_;
};

TEST_F(PinnedFileTest, OnlyRegularFilesArePinnedLinksFollowedAsTheDropMeantThem) {
  fs::create_directory(p("folder"));
  ASSERT_EQ(::mkfifo(p("pipe").c_str(), 0600), 0);
  fs::create_symlink(p("dropped.txt"), p("link.txt"));
  fs::create_symlink(p("missing.txt"), p("dangling.txt"));
  fs::create_directory_symlink(p("folder"), p("folder-link"));
  for (const char* name : {"folder", "pipe", "dangling.txt", "folder-link", "missing.txt"}) {
    EXPECT_FALSE(pinRegularFile(p(name))) << name;
  }

  const std::optional<PinnedFile> direct = pinRegularFile(p("dropped.txt"));
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->size, 13u);
  EXPECT_GT(direct->lastModifiedMs, 0);
  const std::optional<PinnedFile> viaLink = pinRegularFile(p("link.txt"));
  ASSERT_TRUE(viaLink);
  EXPECT_EQ(viaLink->path, p("dropped.txt"));
  EXPECT_EQ(textOf(*viaLink), "dropped bytes");
  EXPECT_EQ(textOf(*viaLink, 1 << 20), "dropped bytes");
  const auto past = readPinnedRange(*viaLink, 14, 5);
  EXPECT_FALSE(past);
  const auto atEnd = readPinnedRange(*viaLink, 13, 5);
  ASSERT_TRUE(atEnd);
  EXPECT_TRUE(atEnd.value().empty());
}

TEST_F(PinnedFileTest, AReadGivesThePinnedFileOrARefusalNeverAnotherFilesBytes) {
  const std::string big(600000, 'b');  // more than one read
  struct Case {
    const char* what;
    const char* dropped;
    std::function<void()> after;  // runs between the pin and the read
    std::string read;
  };
  const Case cases[] = {
      {"unchanged", "dropped.txt", [] {}, "dropped bytes"},
      // Still the same file: the page was told its size at the drop, and gets that many bytes.
      {"written in place, longer", "dropped.txt",
       [&] { testing::writeText(p("dropped.txt"), big); }, big.substr(0, 13)},
      {"written in place, shorter", "dropped.txt",
       [&] { testing::writeText(p("dropped.txt"), "short"); },
       std::string("error: ") + kPinnedFileShrank},
      {"replaced by a link to another file", "dropped.txt",
       [&] {
         fs::remove(p("dropped.txt"));
         fs::create_symlink(p("other.txt"), p("dropped.txt"));
       },
       std::string("error: ") + kPinnedFileChanged},
      {"replaced by another file under its name", "dropped.txt",
       [&] {
         testing::writeText(p("new.txt"), "impostor");
         fs::rename(p("new.txt"), p("dropped.txt"));
       },
       std::string("error: ") + kPinnedFileChanged},
      {"replaced by a pipe", "dropped.txt",
       [&] {
         fs::remove(p("dropped.txt"));
         ::mkfifo(p("dropped.txt").c_str(), 0600);
       },
       std::string("error: ") + kPinnedFileChanged},
      {"its folder swapped for a link to another folder", "sub/dropped.txt",
       [&] {
         fs::rename(p("sub"), p("sub-moved"));
         fs::create_directory(p("elsewhere"));
         testing::writeText(p("elsewhere/dropped.txt"), "impostor");
         fs::create_directory_symlink(p("elsewhere"), p("sub"));
       },
       std::string("error: ") + kPinnedFileChanged},
      {"deleted", "dropped.txt", [&] { fs::remove(p("dropped.txt")); },
       "error: No such file or directory"},
  };
  for (const Case& c : cases) {
    fs::remove_all(p("dropped.txt"));
    testing::writeText(p("dropped.txt"), "dropped bytes");
    for (const char* stale : {"sub", "sub-moved", "elsewhere"}) fs::remove_all(p(stale));
    fs::create_directory(p("sub"));
    testing::writeText(p("sub/dropped.txt"), "dropped bytes");

    const std::optional<PinnedFile> pinned = pinRegularFile(p(c.dropped));
    ASSERT_TRUE(pinned) << c.what;
    c.after();
    EXPECT_EQ(textOf(*pinned), c.read) << c.what;
  }
}

}  // namespace
}  // namespace vorn
