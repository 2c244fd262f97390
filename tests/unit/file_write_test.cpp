/*
 * Exercises replaceFile() on real files: a save puts the whole new content under the target name
 * or leaves the old file as it was, with no temporary file beside it. The tests pass in their own
 * write function to fail, watch or end the program partway, and a flag that chooses between an
 * unnamed and a named temporary file. Given a notes folder, a save with a named file leaves a note
 * there until it ends, and removeStaleSaves() uses such notes to clear up after a killed save.
 * Forked children run the cases that would end or restrict the test process itself.
 */
#include "services/file_write.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/pending_saves.h"
#include "test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sorted because directory_iterator gives entries in no fixed order and the callers compare whole
// lists. Hidden names are listed too, so a temporary file left behind shows up.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// lstat() describes a symlink itself and not its target, so a link left at the path cannot pass
// for the file.
struct stat statOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

mode_t currentUmask() {
  // umask() can only be read by setting it, so a mask is set and the old one put straight back.
  // The mask belongs to the whole process: a file created by another thread in between would get
  // the wrong mode.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Writes `limit` bytes in all, then fails as a full disk does.
WriteSome failingAfter(std::size_t limit) {
  // The lambda is mutable so that its count carries over from call to call. A write that would
  // cross the limit is cut short, not refused: with a limit of 150000 and 300000 bytes offered,
  // 150000 are written and the next call gives ENOSPC.
  return [limit, written = std::size_t{0}](int fd, const void* data, std::size_t size) mutable {
    if (written >= limit) {
      errno = ENOSPC;
      return ssize_t{-1};
    }
    const ssize_t n = ::write(fd, data, std::min(size, limit - written));
    if (n > 0) written += static_cast<std::size_t>(n);
    return n;
  };
}

// root/chosen is the folder a save goes to; root/elsewhere holds what must never change.
class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    fs::create_directories(dir_ / "chosen");
    fs::create_directories(dir_ / "elsewhere");
  }
  std::string p(std::string_view relative) const { return dir_ / relative; }

  testing::TempDir dir_;
};

TEST_F(ReplaceFileTest, NewFileGetsTheBytesAndTheUsualModeAndNothingElseAppears) {
  const std::string target = p("chosen/new.pdf");
  // The length of 6 keeps the zero byte and the 0xff after it; without it the string would end at
  // %PDF.
  const std::string bytes("%PDF\0\xff", 6);
  const SaveStatus saved = replaceFile(target, testing::bytesOf(bytes));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(testing::readText(target), bytes);
  // The usual mode is 0666 less the umask, so 0644 under a umask of 022.
  EXPECT_EQ(statOf(target).st_mode & 07777, 0666 & ~currentUmask());
  EXPECT_THAT(namesIn(p("chosen")), ::testing::ElementsAre("new.pdf"));

  ASSERT_TRUE(replaceFile(p("chosen/empty"), {}).ok());
  EXPECT_EQ(fs::file_size(p("chosen/empty")), 0u);
}

TEST_F(ReplaceFileTest, AHardLinkToAFileElsewhereIsReplacedNotWrittenThrough) {
  testing::writeText(p("elsewhere/private.txt"), "private");
  ::chmod(p("elsewhere/private.txt").c_str(), 0600);
  fs::create_hard_link(p("elsewhere/private.txt"), p("chosen/result.txt"));
  // The inode number tells the two ways of saving apart: writing in place would keep it, and would
  // change private.txt as well, since both names belong to one file.
  const ino_t before = statOf(p("chosen/result.txt")).st_ino;

  ASSERT_TRUE(replaceFile(p("chosen/result.txt"), testing::bytesOf("new result")).ok());
  EXPECT_EQ(testing::readText(p("chosen/result.txt")), "new result");
  EXPECT_EQ(testing::readText(p("elsewhere/private.txt")), "private");
  // The count falls from 2 to 1 because the name in chosen now belongs to a new file.
  EXPECT_EQ(statOf(p("elsewhere/private.txt")).st_nlink, 1u);
  EXPECT_NE(statOf(p("chosen/result.txt")).st_ino, before);
  // The replaced file keeps the permissions it had, so a private file does not become readable.
  EXPECT_EQ(statOf(p("chosen/result.txt")).st_mode & 07777, 0600u);
  EXPECT_THAT(namesIn(p("chosen")), ::testing::ElementsAre("result.txt"));
}

TEST_F(ReplaceFileTest, ALinkPutInPlaceAfterTheScopeCheckIsReplacedNotFollowed) {
  testing::writeText(p("elsewhere/secret.txt"), "secret");
  fs::create_symlink(p("elsewhere/secret.txt"), p("chosen/out.txt"));
  ASSERT_TRUE(replaceFile(p("chosen/out.txt"), testing::bytesOf("mine")).ok());
  EXPECT_FALSE(fs::is_symlink(p("chosen/out.txt")));
  EXPECT_EQ(testing::readText(p("chosen/out.txt")), "mine");
  EXPECT_EQ(testing::readText(p("elsewhere/secret.txt")), "secret");
}

TEST_F(ReplaceFileTest, AFailedWriteKeepsTheOldFileWholeAndLeavesNoTemporaryFile) {
  const std::string big(300000, 'n');
  struct Case {
    const char* name;
    bool existing;
    std::size_t failAfter;
  };
  // The write fails before the first byte, halfway through, and partway into a file that did not
  // exist before: after 0, 150000 and 4096 of the 300000 bytes.
  for (const Case& c :
       {Case{"old.bin", true, 0}, Case{"half.bin", true, 150000}, Case{"fresh.bin", false, 4096}}) {
    const std::string target = p("chosen/") + c.name;
    if (c.existing) testing::writeText(target, "the old content");
    const SaveStatus status = replaceFile(target, testing::bytesOf(big), failingAfter(c.failAfter));
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_THAT(status.error(), StartsWith("failed to write file at path: " + target + ": "));
    EXPECT_THAT(status.error(), HasSubstr(std::strerror(ENOSPC)));
    EXPECT_EQ(status.kind(), SaveFailure::DiskFull) << c.name;
    if (c.existing) {
      EXPECT_EQ(testing::readText(target), "the old content") << c.name;
    } else {
      EXPECT_FALSE(fs::exists(target)) << c.name;
    }
  }
  // fresh.bin must be missing, and so must any temporary file, which namesIn() would list even
  // under a hidden name.
  EXPECT_THAT(namesIn(p("chosen")), ::testing::ElementsAre("half.bin", "old.bin"));
}

TEST_F(ReplaceFileTest, NothingOfASaveIsInTheFolderUntilItIsWhole) {
  const std::string target = p("chosen/big.bin");
  testing::writeText(target, "the old content");
  std::vector<std::vector<std::string>> seen;
  // Looks at the folder from inside each write, while the save is unfinished. At most 65536 bytes
  // go out per call, so 200000 bytes take at least four calls and the folder is seen as often.
  const WriteSome looking = [&](int fd, const void* data, std::size_t size) {
    seen.push_back(namesIn(p("chosen")));
    return ::write(fd, data, std::min<std::size_t>(size, 65536));
  };
  ASSERT_TRUE(replaceFile(target, testing::bytesOf(std::string(200000, 'b')), looking).ok());
  ASSERT_FALSE(seen.empty());
  for (const auto& names : seen) EXPECT_THAT(names, ::testing::ElementsAre("big.bin"));
  EXPECT_EQ(fs::file_size(target), 200000u);
}

// The program told to end while it writes: the old file stays whole and nothing else is left,
// both with the unnamed file and with the named one of file systems that have no unnamed files.
TEST_F(ReplaceFileTest, ASignalThatEndsTheProgramMidSaveLeavesOnlyTheOldFile) {
  // Forked, not run again from the start: the child must save into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string target = p("chosen/old.pdf");
  for (const bool unnamed : {true, false}) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      testing::writeText(target, "the old content");
      // The first call writes at most 100000 of the 300000 bytes and the second raises the signal,
      // so the child ends while its temporary file is only partly written.
      const WriteSome endingHalfway = [signal, written = std::size_t{0}](int fd, const void* data,
                                                                         std::size_t size) mutable {
        if (written > 0) ::raise(signal);
        const ssize_t n = ::write(fd, data, std::min<std::size_t>(size, 100000));
        if (n > 0) written += static_cast<std::size_t>(n);
        return n;
      };
      // EXPECT_EXIT runs the save in a child, so the test process outlives the signal.
      // KilledBySignal asks that the signal itself ended the child: one that tidied up and then
      // left with an exit code would fail.
      EXPECT_EXIT(
          replaceFile(target, testing::bytesOf(std::string(300000, 'n')), endingHalfway, unnamed),
          ::testing::KilledBySignal(signal), "")
          << "unnamed " << unnamed << ", signal " << signal;
      EXPECT_THAT(namesIn(p("chosen")), ::testing::ElementsAre("old.pdf"))
          << "unnamed " << unnamed << ", signal " << signal;
      EXPECT_EQ(testing::readText(target), "the old content");
    }
  }
}

// SIGKILL mid-save, where the file system has no unnamed files, leaves the hidden named file:
// the next start removes it, and only it, through the note the save left.
TEST_F(ReplaceFileTest, ASaveKilledMidWayLeavesAFileTheNextStartRemoves) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string notes = p("state/pending-saves");
  fs::create_directories(notes);
  const std::string target = p("chosen/old.pdf");
  testing::writeText(target, "the old content");
  const WriteSome killedHalfway = [written = std::size_t{0}](int fd, const void* data,
                                                             std::size_t size) mutable {
    // SIGKILL cannot be caught, so nothing in the child can tidy up any more. The note must
    // therefore be on disk by now, or the next start could not find the file.
    if (written > 0) ::raise(SIGKILL);
    const ssize_t n = ::write(fd, data, std::min<std::size_t>(size, 100000));
    if (n > 0) written += static_cast<std::size_t>(n);
    return n;
  };
  EXPECT_EXIT(
      replaceFile(target, testing::bytesOf(std::string(300000, 'n')), killedHalfway, false, notes),
      ::testing::KilledBySignal(SIGKILL), "");
  // The temporary name sorts first because a dot comes before the o of old.pdf. Its note has the
  // same name, which ties the two together.
  const std::vector<std::string> left = namesIn(p("chosen"));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(isSaveTemporaryName(left[0])) << left[0];
  EXPECT_EQ(namesIn(notes), std::vector<std::string>{left[0]});

  EXPECT_EQ(removeStaleSaves(notes), 1u);
  EXPECT_THAT(namesIn(p("chosen")), ::testing::ElementsAre("old.pdf"));
  EXPECT_TRUE(namesIn(notes).empty());
  EXPECT_EQ(testing::readText(target), "the old content");
  // A whole save leaves no note behind.
  ASSERT_TRUE(replaceFile(target, testing::bytesOf("new"), {}, false, notes).ok());
  EXPECT_TRUE(namesIn(notes).empty());
  EXPECT_EQ(testing::readText(target), "new");
}

TEST_F(ReplaceFileTest, TheStartUpSweepTakesOnlyWhatNoRunningSaveHolds) {
  const std::string notes = p("state/pending-saves");
  fs::create_directories(notes);
  const std::string chosen = p("chosen");
  const std::string stale = ".vorn-save-0123456789abcdef";
  const std::string running = ".vorn-save-fedcba9876543210";
  // Lives until the end of the test and plays a save still in progress. Meanwhile the sweep has to
  // pass over its file, although the name is one a save would give.
  const PendingSave underWay(notes, chosen, running);
  ASSERT_TRUE(underWay.noted());
  testing::writeText(chosen + "/" + running, "a save under way");
  testing::writeText(chosen + "/" + stale, "left by a killed save");
  // A note bears the temporary file's name and holds its full path. This one agrees on both counts
  // and no save holds it, so it is the only one the sweep may act on and count.
  testing::writeText(notes + "/" + stale, chosen + "/" + stale);
  // Notes that do not name exactly a save's file of their own name, and names no save gives.
  const std::string other = ".vorn-save-00000000000000aa";
  // The path in this note has another folder and another file name; a sweep that followed it
  // blindly would delete a file no save had made.
  testing::writeText(notes + "/" + other, p("elsewhere/keep.txt"));
  testing::writeText(p("elsewhere/keep.txt"), "someone else's");
  const std::string linked = ".vorn-save-00000000000000bb";
  // Name and note agree here, but the entry is a symlink and not a file written by a save, so the
  // link and its target both have to stay.
  fs::create_symlink(p("elsewhere/keep.txt"), chosen + "/" + linked);
  testing::writeText(notes + "/" + linked, chosen + "/" + linked);
  // This name is too short and the next has upper-case digits, so isSaveTemporaryName() accepts
  // neither, even though their notes point at existing files.
  testing::writeText(notes + "/.vorn-save-short", chosen + "/.vorn-save-short");
  testing::writeText(chosen + "/.vorn-save-short", "not a save's name");
  testing::writeText(notes + "/.vorn-save-0123456789ABCDEF",
                     chosen + "/.vorn-save-0123456789ABCDEF");
  testing::writeText(chosen + "/.vorn-save-0123456789ABCDEF", "not a save's name");

  EXPECT_EQ(removeStaleSaves(notes), 1u);
  EXPECT_THAT(namesIn(chosen),
              ::testing::ElementsAre(".vorn-save-00000000000000bb", ".vorn-save-0123456789ABCDEF",
                                     ".vorn-save-fedcba9876543210", ".vorn-save-short"));
  EXPECT_EQ(testing::readText(p("elsewhere/keep.txt")), "someone else's");
  EXPECT_EQ(testing::readText(chosen + "/" + running), "a save under way");
}

// With every descriptor in use, or all but a few, a save either happens whole or fails with the
// system's reason, and leaves the old file and nothing else, with either kind of temporary file.
TEST_F(ReplaceFileTest, ASaveWithoutDescriptorsToSpareFailsCleanly) {
  const std::string notes = p("state/pending-saves");
  fs::create_directories(notes);
  const std::string target = p("chosen/old.pdf");
  for (const bool unnamed : {true, false}) {
    // spare is the number of descriptors left free, from none to four, so that the save can run
    // out at different steps.
    for (int spare = 0; spare <= 4; ++spare) {
      testing::writeText(target, "the old content");
      // Only the child lowers its limit, so the test process keeps its descriptors. The child's
      // exit code is 0 for a save that went through, 1 for one refused for want of descriptors, 2
      // when the limit could not be set and 3 for another error; only 0 and 1 pass.
      const pid_t child = ::fork();
      if (child == 0) {
        const struct rlimit low = {64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(2);
        std::vector<int> held;
        // Opens /dev/null until open() fails, which uses up what the limit of 64 leaves, and then
        // closes as many as spare asks for.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
        for (int i = 0; i < spare && !held.empty(); ++i) {
          ::close(held.back());
          held.pop_back();
        }
        const SaveStatus saved = replaceFile(target, testing::bytesOf("new"), {}, unnamed, notes);
        if (saved.ok()) ::_exit(0);
        ::_exit(saved.error().find("Too many open files") != std::string::npos ? 1 : 3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << "spare " << spare;
      const int code = WEXITSTATUS(status);
      EXPECT_TRUE(code == 0 || code == 1)
          << "unnamed " << unnamed << ", spare " << spare << ": " << code;
      // The child's code decides which content is right, so a save that reports failure after
      // replacing the file fails here, and so does one that reports success without doing it.
      EXPECT_EQ(testing::readText(target), code == 0 ? "new" : "the old content")
          << "unnamed " << unnamed << ", spare " << spare;
      EXPECT_THAT(namesIn(p("chosen")), ::testing::ElementsAre("old.pdf"))
          << "unnamed " << unnamed << ", spare " << spare;
      EXPECT_TRUE(namesIn(notes).empty()) << "unnamed " << unnamed << ", spare " << spare;
    }
  }
}

TEST(SaveTemporaryNameTest, IsThePrefixAndSixteenLowerCaseHexDigits) {
  EXPECT_TRUE(isSaveTemporaryName(".vorn-save-0123456789abcdef"));
  // In turn: no digits, 15 digits, 17 digits, a g, upper case, a missing dot made up for by a 17th
  // digit so that the length still fits, and a slash in the last place.
  for (const char* name :
       {".vorn-save-", ".vorn-save-0123456789abcde", ".vorn-save-0123456789abcdef0",
        ".vorn-save-0123456789abcdeg", ".vorn-save-0123456789ABCDEF", "vorn-save-0123456789abcdef0",
        ".vorn-save-0123456789abcde/"}) {
    EXPECT_FALSE(isSaveTemporaryName(name)) << name;
  }
}

// Runs `checks` in a child that is an unprivileged user, since permissions do not bind root:
// false when the child cannot become one (no right to change its user).
bool asUnprivilegedUser(const std::function<void()>& checks) {
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The order matters: the groups and the group id go first, because after setuid() the child no
    // longer has the right to change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(77);
    }
    checks();
    // Failures found by the checks are known only to the child, so they are printed here and
    // passed on as exit code 1. _exit() does not flush stdio, so without this line the messages
    // could be lost.
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  // 77 is set apart from 1, so that a caller can skip the test when the user could not be changed
  // instead of taking it for a failed check.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return false;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's failures are above";
  return true;
}

TEST_F(ReplaceFileTest, RefusesWhatCannotBeReplacedAndSaysWhy) {
  fs::create_directories(p("chosen/folder"));
  EXPECT_THAT(replaceFile(p("chosen/folder"), testing::bytesOf("x")).error(),
              StartsWith("failed to open file at path: " + p("chosen/folder") + ": "));
  const SaveStatus gone = replaceFile(p("missing/x.pdf"), testing::bytesOf("x"));
  EXPECT_THAT(gone.error(), StartsWith("failed to open file at path: " + p("missing/x.pdf")));
  EXPECT_EQ(gone.kind(), SaveFailure::FolderGone);
  ASSERT_EQ(::mkfifo(p("chosen/pipe").c_str(), 0600), 0);
  EXPECT_FALSE(replaceFile(p("chosen/pipe"), testing::bytesOf("x")).ok());

  // When the test does not run as root, locked.txt lies in a folder its owner can write to, where
  // a rename alone would succeed, so the save has to heed the file's own mode. In shut it is the
  // folder that takes no new entry.
  testing::writeText(p("chosen/locked.txt"), "locked");
  ::chmod(p("chosen/locked.txt").c_str(), 0444);
  fs::create_directories(p("chosen/shut"));
  ::chmod(p("chosen/shut").c_str(), 0555);
  const auto checks = [this] {
    // A read-only file stays as it is, as it would when opened for writing.
    EXPECT_THAT(replaceFile(p("chosen/locked.txt"), testing::bytesOf("x")).error(),
                HasSubstr(std::strerror(EACCES)));
    EXPECT_EQ(testing::readText(p("chosen/locked.txt")), "locked");
    const SaveStatus readOnly = replaceFile(p("chosen/shut/new.txt"), testing::bytesOf("x"));
    EXPECT_THAT(readOnly.error(), HasSubstr(std::strerror(EACCES)));
    EXPECT_EQ(readOnly.kind(), SaveFailure::ReadOnly);
    EXPECT_THAT(namesIn(p("chosen/shut")), ::testing::IsEmpty());
  };
  // Any other user is bound by the modes set above, so the checks run right here. For root they
  // have to move to a child.
  if (::geteuid() != 0) return checks();
  // The child only reads the folders root made; it must be able to pass through them.
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(p("chosen").c_str(), 0755);
  if (!asUnprivilegedUser(checks)) GTEST_SKIP() << "cannot become an unprivileged user here";
}

TEST(SaveFailureTest, ErrorsBecomeTheFewKindsThePageTellsTheUserApart) {
  struct Case {
    int error;
    SaveFailure kind;
    const char* code;
  };
  for (const Case& c : {
           Case{EACCES, SaveFailure::ReadOnly, "read_only"},
           Case{EPERM, SaveFailure::ReadOnly, "read_only"},
           Case{EROFS, SaveFailure::ReadOnly, "read_only"},
           Case{ENOSPC, SaveFailure::DiskFull, "disk_full"},
           Case{EDQUOT, SaveFailure::DiskFull, "disk_full"},
           Case{ENOENT, SaveFailure::FolderGone, "folder_gone"},
           Case{ENOTDIR, SaveFailure::FolderGone, "folder_gone"},
           Case{EIO, SaveFailure::Other, ""},
           Case{EISDIR, SaveFailure::Other, ""},
       }) {
    // The two steps are chained, errno to kind and kind to the page's code. An error outside the
    // three named groups, such as EIO, becomes Other and has no code.
    EXPECT_EQ(saveFailureOf(c.error), c.kind) << std::strerror(c.error);
    EXPECT_EQ(saveFailureCode(saveFailureOf(c.error)), c.code) << std::strerror(c.error);
  }
}

}  // namespace
}  // namespace vorn
