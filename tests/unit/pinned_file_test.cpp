/*
 * Checks that a dropped file, once pinned, gives exactly the bytes it had at that moment or an
 * error. Pinning follows the name a single time; later reads go to the file opened then, so what
 * happens to the name has no effect, while a change to the file itself is refused. The tests pin a
 * file, disturb the folder or the file, and read on in pieces. The last test covers the sentences
 * shown for files left out.
 */
#include "services/pinned_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "services/dropped_files.h"
#include "test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// The file read as the page reads a drop: piece after piece up to the pinned size.
std::string textOf(const PinnedFile& pinned, std::size_t piece = 5) {
  std::string text;
  while (text.size() < pinned.size) {
    // The text read so far doubles as the next offset, so short pieces are fine. An empty piece
    // before the pinned size is turned into an error, as the loop would otherwise not end.
    const auto read = readPinnedRange(pinned, text.size(), piece);
    if (!read) return "error: " + read.error();
    if (read.value().empty()) return "error: an empty piece before the end";
    text.append(read.value().begin(), read.value().end());
  }
  return text;
}

// Overwrites the start of a file without truncating it, as a program editing it in place does.
void writeInPlace(const std::string& path, std::string_view text) {
  // Opening for both reading and writing keeps the old content; for writing alone the stream would
  // truncate the file. It closes at the end of the statement, so the bytes are written on return.
  std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << text;
}

// The file system's clock moves in ticks of a few milliseconds: a change must fall in a later
// tick than the pin to show in the modification time.
void nextTick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

class PinnedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a temporary folder the paths below would point elsewhere, so the test stops here.
    ASSERT_FALSE(dir_.path().empty());
    testing::writeText(p("dropped.txt"), "dropped bytes");
    testing::writeText(p("other.txt"), "other bytes");
  }
  std::string p(std::string_view relative) const { return dir_ / relative; }

  testing::TempDir dir_;
};

TEST_F(PinnedFileTest, OnlyRegularFilesArePinnedLinksFollowedAsTheDropMeantThem) {
  fs::create_directory(p("folder"));
  // Opening a pipe for reading normally waits for a writer, and there is none, so pinning has to
  // refuse it without hanging.
  ASSERT_EQ(::mkfifo(p("pipe").c_str(), 0600), 0);
  fs::create_symlink(p("dropped.txt"), p("link.txt"));
  fs::create_symlink(p("missing.txt"), p("dangling.txt"));
  fs::create_directory_symlink(p("folder"), p("folder-link"));
  // What exists but is no regular file gets one fixed error, also through a link. A missing target
  // passes on the system's own message.
  const struct {
    std::string path;
    std::string error;
  } refused[] = {
      {p("folder"), kNotARegularFile},
      {p("pipe"), kNotARegularFile},
      {p("folder-link"), kNotARegularFile},
      {"/dev/null", kNotARegularFile},
      {p("dangling.txt"), "No such file or directory"},
      {p("missing.txt"), "No such file or directory"},
  };
  for (const auto& r : refused) {
    const Result<PinnedFile> pinned = pinRegularFile(r.path);
    ASSERT_FALSE(pinned) << r.path;
    EXPECT_EQ(pinned.error(), r.error) << r.path;
  }

  const Result<PinnedFile> direct = pinRegularFile(p("dropped.txt"));
  ASSERT_TRUE(direct);
  // "dropped bytes" is 13 bytes long, which sets the offsets used below.
  EXPECT_EQ(direct->size, 13u);
  EXPECT_GT(direct->lastModifiedMs, 0);
  const Result<PinnedFile> viaLink = pinRegularFile(p("link.txt"));
  ASSERT_TRUE(viaLink);
  // The same inode shows that the link's target was pinned and not the link.
  EXPECT_EQ(viaLink->inode, direct->inode);
  EXPECT_EQ(textOf(viaLink.value()), "dropped bytes");
  EXPECT_EQ(textOf(viaLink.value(), 1 << 20), "dropped bytes");
  // Offset 13 is the end and gives an empty piece, while 14 lies past it and is an error.
  const auto past = readPinnedRange(viaLink.value(), 14, 5);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), kOffsetPastEnd);
  const auto atEnd = readPinnedRange(viaLink.value(), 13, 5);
  ASSERT_TRUE(atEnd);
  EXPECT_TRUE(atEnd.value().empty());
}

TEST_F(PinnedFileTest, AReadGivesTheDroppedFilesBytesOrRefusesAFileChangedUnderIt) {
  // textOf puts "error: " before a failure, so one string can hold either outcome of a row.
  const std::string changed = std::string("error: ") + kPinnedFileChanged;
  struct Case {
    const char* what;
    const char* dropped;
    std::function<void()> after;  // runs between the pin and the read
    std::string read;
  };
  const Case cases[] = {
      {"unchanged", "dropped.txt", [] {}, "dropped bytes"},
      // What the name leads to now plays no part: the open file is read.
      {"replaced by a link to another file", "dropped.txt",
       [&] {
         fs::remove(p("dropped.txt"));
         fs::create_symlink(p("other.txt"), p("dropped.txt"));
       },
       "dropped bytes"},
      {"deleted, and another file written under its name", "dropped.txt",
       [&] {
         fs::remove(p("dropped.txt"));
         testing::writeText(p("dropped.txt"), "impostor bytes");
       },
       "dropped bytes"},
      {"replaced by a pipe", "dropped.txt",
       [&] {
         fs::remove(p("dropped.txt"));
         ::mkfifo(p("dropped.txt").c_str(), 0600);
       },
       "dropped bytes"},
      {"its folder swapped for a link to another folder", "sub/dropped.txt",
       [&] {
         fs::rename(p("sub"), p("sub-moved"));
         fs::create_directory(p("elsewhere"));
         testing::writeText(p("elsewhere/dropped.txt"), "impostor");
         fs::create_directory_symlink(p("elsewhere"), p("sub"));
       },
       "dropped bytes"},
      {"deleted", "dropped.txt", [&] { fs::remove(p("dropped.txt")); }, "dropped bytes"},
      // The same file, changed: its bytes are no longer the ones dropped.
      {"written in place, longer", "dropped.txt",
       [&] { testing::writeText(p("dropped.txt"), std::string(600000, 'b')); }, changed},
      {"truncated", "dropped.txt", [&] { fs::resize_file(p("dropped.txt"), 3); }, changed},
      {"written in place, the same size", "dropped.txt",
       [&] { writeInPlace(p("dropped.txt"), "DROPPED"); }, changed},
  };
  for (const Case& c : cases) {
    // Earlier rows may leave a link, a pipe or a moved folder under these names. remove_all
    // deletes a link itself and not its target, so each row starts from fresh files.
    fs::remove_all(p("dropped.txt"));
    testing::writeText(p("dropped.txt"), "dropped bytes");
    for (const char* stale : {"sub", "sub-moved", "elsewhere"}) fs::remove_all(p(stale));
    fs::create_directory(p("sub"));
    testing::writeText(p("sub/dropped.txt"), "dropped bytes");

    const Result<PinnedFile> pinned = pinRegularFile(p(c.dropped));
    ASSERT_TRUE(pinned) << c.what;
    // Needed for the row that keeps the size: "DROPPED" replaces 7 of 13 bytes, so the size tells
    // nothing and the modification time has to.
    nextTick();
    c.after();
    EXPECT_EQ(textOf(pinned.value()), c.read) << c.what;
  }
}

TEST_F(PinnedFileTest, AFileWrittenBetweenTwoPiecesIsRefusedNotTorn) {
  const Result<PinnedFile> pinned = pinRegularFile(p("dropped.txt"));
  ASSERT_TRUE(pinned);
  const auto first = readPinnedRange(pinned.value(), 0, 7);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(first.value().begin(), first.value().end()), "dropped");
  nextTick();
  // Were the second piece still served, the reader would join "dropped" and " BYTES" into a text
  // the file never held.
  writeInPlace(p("dropped.txt"), "DROPPED BYTES");
  const auto second = readPinnedRange(pinned.value(), 7, 7);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kPinnedFileChanged);
}

TEST_F(PinnedFileTest, AKernelFileThatHoldsLessThanItsSizeIsRefused) {
  const char* kernelFile = "/sys/kernel/uevent_seqnum";  // claims a page, holds a number
  const Result<PinnedFile> pinned = pinRegularFile(kernelFile);
  if (!pinned) GTEST_SKIP() << kernelFile << ": " << pinned.error();
  // Makes sure that the file really claims more than the short number it holds; otherwise the read
  // below would prove nothing.
  ASSERT_GT(pinned->size, 100u);
  const auto read = readPinnedRange(pinned.value(), 0, kDropPieceBytes);
  ASSERT_FALSE(read);
  // The read ends before the claimed size, which is reported as its own error and not passed on as
  // a shorter file.
  EXPECT_EQ(read.error(), kPinnedFileShort);
}

TEST(DroppedFileSentences, EachFileLeftOutIsNamedWithWhy) {
  // Two failures have sentences of their own. The short read and a system message such as
  // "Permission denied" share the general one, so the raw error text does not reach the user.
  const struct {
    std::string failure;
    std::string sentence;
  } cases[] = {
      {kNotARegularFile, "Fotos is not a file, so it was left out."},
      {kPinnedFileChanged, "Fotos was replaced since it was dropped, so it was left out."},
      {kPinnedFileShort, "Fotos could not be read, so it was left out."},
      {"Permission denied", "Fotos could not be read, so it was left out."},
  };
  for (const auto& c : cases) EXPECT_EQ(droppedFileLeftOut("Fotos", c.failure), c.sentence);
  EXPECT_EQ(droppedFileTooLarge("disk.img"),
            "disk.img is over 2 GB, the largest file Vorn takes, so it was left out.");
}

}  // namespace
}  // namespace vorn
