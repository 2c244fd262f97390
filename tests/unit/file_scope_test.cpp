/*
 * Checks which paths a FileScope admits once a folder or a file has been chosen. Each test builds
 * a small tree of real folders, files and symlinks, adds grants to a scope of its own and then
 * asks about paths in that tree. A path spelled differently that ends at a granted place must
 * pass, and one that only looks granted, by its prefix or through a link, must not. Further tests
 * cover choices that are turned down, folders that have gone since, and grants added from several
 * threads.
 */
#include "services/file_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// root/a (chosen folder) holding x.pdf, sub/ and links; root/ab (a sibling whose name starts
// like the folder's); root/outside holding secret.txt.
class FileScopeTest : public ::testing::Test {
 protected:
  // The ASSERT leaves SetUp before anything is created if there is no temporary folder, and
  // GoogleTest then skips the test body. outside/missing.txt is never created, so a/dangling.txt
  // stays a link to nothing.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    fs::create_directories(dir_ / "a/sub");
    fs::create_directories(dir_ / "ab");
    fs::create_directories(dir_ / "outside");
    testing::writeText(dir_ / "a/x.pdf", "x");
    testing::writeText(dir_ / "outside/secret.txt", "secret");
    fs::create_symlink(dir_ / "outside/secret.txt", dir_ / "a/escape.txt");
    fs::create_symlink(dir_ / "a/x.pdf", dir_ / "a/inside.pdf");
    fs::create_symlink(dir_ / "outside/missing.txt", dir_ / "a/dangling.txt");
    fs::create_directory_symlink(dir_ / "outside", dir_ / "a/linkdir");
    fs::create_directory_symlink(dir_ / "a", dir_ / "alias");
  }

  std::string p(std::string_view relative) const { return dir_ / relative; }

  testing::TempDir dir_;
  FileScope scope_;
};

struct PathCase {
  const char* path;  // relative to the test root unless absolute
  bool allowed;
};

TEST_F(FileScopeTest, ChosenFolderAllowsOnlyFilesDirectlyInside) {
  ASSERT_TRUE(scope_.allowFolderNonRecursive(p("a")).ok());
  // What counts is the folder a path ends in once links and dot parts are resolved: a/sub/../x.pdf
  // ends directly in a, while a/linkdir/secret.txt ends in outside.
  const PathCase cases[] = {
      {"a/x.pdf", true},
      {"a/new-file.pdf", true},  // not written yet: checked through its folder
      {"a//x.pdf", true},
      {"a/./x.pdf", true},
      {"a/sub/../x.pdf", true},
      {"alias/x.pdf", true},   // a symlinked route to the same folder
      {"a/inside.pdf", true},  // a link to a file of the same folder
      {"a/sub/y.pdf", false},  // subfolders are not included
      {"a/../outside/secret.txt", false},
      {"a/escape.txt", false},  // a link leading out of the folder
      {"a/linkdir/secret.txt", false},
      {"a/dangling.txt", false},
      {"ab/x.pdf", false},  // same prefix, different folder
      {"a", false},
      {"a/", false},
      {"a/.", false},
      {"a/sub/..", false},
      {"missing/x.pdf", false},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(scope_.isAllowed(p(c.path)), c.allowed) << c.path;
  }
  EXPECT_FALSE(scope_.isAllowed("a/x.pdf"));  // relative
  EXPECT_FALSE(scope_.isAllowed(""));
}

TEST_F(FileScopeTest, ChosenFileAllowsOnlyThatFile) {
  // report.pdf is not in the tree: a file can be granted before it is first written.
  ASSERT_TRUE(scope_.allowFile(p("a/report.pdf")).ok());
  EXPECT_TRUE(scope_.isAllowed(p("a/report.pdf")));
  EXPECT_TRUE(scope_.isAllowed(p("a/sub/../report.pdf")));
  EXPECT_FALSE(scope_.isAllowed(p("a/x.pdf")));
  EXPECT_FALSE(scope_.isAllowed(p("a/report.pdf.tmp")));
  EXPECT_FALSE(scope_.isAllowed(p("ab/report.pdf")));
}

TEST_F(FileScopeTest, ChosenSymlinkGrantsItsTargetWhichIsWhatAWriteChanges) {
  ASSERT_TRUE(scope_.allowFile(p("a/escape.txt")).ok());
  const Result<std::string> checked = scope_.check(p("a/escape.txt"));
  ASSERT_TRUE(checked.ok());
  EXPECT_EQ(checked.value(), p("outside/secret.txt"));
}

TEST_F(FileScopeTest, CheckGivesTheCanonicalPathOrARefusalNamingThePath) {
  ASSERT_TRUE(scope_.allowFolderNonRecursive(p("a") + "/").ok());
  const Result<std::string> ok = scope_.check(p("a/sub/../new.pdf"));
  ASSERT_TRUE(ok.ok());
  // The grant was given with a trailing slash, yet the path comes back plain, with sub/.. folded
  // away although new.pdf does not exist.
  EXPECT_EQ(ok.value(), p("a/new.pdf"));

  const Result<std::string> refused = scope_.check(p("outside/secret.txt"));
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), ::testing::HasSubstr(p("outside/secret.txt")));
}

TEST_F(FileScopeTest, DialogAnswersThatCannotBeResolvedAreNotAdded) {
  EXPECT_FALSE(scope_.allowFolderNonRecursive(p("missing")).ok());
  EXPECT_FALSE(scope_.allowFolderNonRecursive(p("a/x.pdf")).ok());
  EXPECT_FALSE(scope_.allowFolderNonRecursive("relative/dir").ok());
  EXPECT_FALSE(scope_.allowFile(p("missing/x.pdf")).ok());
  EXPECT_FALSE(scope_.allowFile(p("a/")).ok());
  EXPECT_FALSE(scope_.isAllowed(p("missing/x.pdf")));

  // A relative answer would resolve against whatever the working folder happens to be.
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  // From inside the test root both answers name things that exist, so only their being relative
  // can refuse them. The results are kept in variables so that the working folder, which the whole
  // process shares, is put back before they are judged.
  const bool folderAdded = scope_.allowFolderNonRecursive("a").ok();
  const bool fileAdded = scope_.allowFile("a/x.pdf").ok();
  fs::current_path(before);
  EXPECT_FALSE(folderAdded);
  EXPECT_FALSE(fileAdded);
  EXPECT_FALSE(scope_.isAllowed(p("a/x.pdf")));
}

TEST_F(FileScopeTest, AChosenFolderRemovedSinceIsToldApartFromAPathNeverChosen) {
  fs::create_directories(dir_ / "gone");
  fs::create_directories(dir_ / "moved");
  // gone is known through a folder grant, moved only through a grant for one file. After both are
  // removed, the answers still follow what each grant covered.
  ASSERT_TRUE(scope_.allowFolderNonRecursive(p("gone") + "/").ok());
  ASSERT_TRUE(scope_.allowFile(p("moved/one.pdf")).ok());
  ASSERT_TRUE(scope_.allowFolderNonRecursive(p("a")).ok());
  fs::remove_all(dir_ / "gone");
  fs::remove_all(dir_ / "moved");

  EXPECT_TRUE(scope_.folderGoneSinceChosen(p("gone/x.pdf")));
  EXPECT_TRUE(scope_.folderGoneSinceChosen(p("moved/one.pdf")));
  EXPECT_FALSE(scope_.folderGoneSinceChosen(p("moved/other.pdf"))) << "only the chosen file";
  EXPECT_FALSE(scope_.folderGoneSinceChosen(p("gone/sub/x.pdf"))) << "not inside the folder";
  EXPECT_FALSE(scope_.folderGoneSinceChosen(p("missing/x.pdf"))) << "never chosen";
  EXPECT_FALSE(scope_.folderGoneSinceChosen(p("a/new.pdf"))) << "still there";
  EXPECT_FALSE(scope_.check(p("gone/x.pdf")).ok());
}

TEST_F(FileScopeTest, GrowsSafelyWhileOtherThreadsCheck) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Each thread adds 200 names of its own and asks for each right after adding it, so a grant
    // lost while the other threads add theirs fails here.
    threads.emplace_back([this, i] {
      for (int n = 0; n < 200; ++n) {
        const std::string file = p("a/f" + std::to_string(i) + "-" + std::to_string(n));
        EXPECT_TRUE(scope_.allowFile(file).ok());
        EXPECT_TRUE(scope_.isAllowed(file));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace vorn
