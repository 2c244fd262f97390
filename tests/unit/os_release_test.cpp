/*
 * Checks how the text of an os-release file becomes a short label for the system, and how that
 * text is found on disk. Labels are tested on strings alone, with a kernel release as the fallback
 * when the text is absent or yields no usable name. Reading is tested on real files in a temporary
 * folder, where order, a size bound and a folder in a file's place matter.
 */
#include "common/os_release.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace vorn {
namespace {

TEST(OsRelease, NamesTheDistributionOrTheKernel) {
  struct Case {
    const char* what;
    // nullopt stands for no file at all, which is distinct from an empty one though both end in
    // the kernel label.
    std::optional<std::string> text;
    const char* label;
  };
  // The pretty name comes first, without a codename in brackets, then NAME joined with VERSION_ID.
  // Control characters are dropped singly, so the printable "[31m" after an escape stays, but
  // bytes that are not valid UTF-8 discard the name.
  const Case cases[] = {
      {"Debian's own file",
       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
       "VERSION_ID=\"12\"\nID=debian\n",
       "Debian GNU/Linux 12"},
      {"a pretty name and no version", "PRETTY_NAME=\"Arch Linux\"\nNAME=Arch\n", "Arch Linux"},
      {"no pretty name", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "Debian GNU/Linux 12"},
      {"unquoted values", "NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"single quotes keep backslashes", "PRETTY_NAME='Arch \\Linux'\n", "Arch \\Linux"},
      {"escapes in double quotes", "PRETTY_NAME=\"A \\\"quoted\\\" \\$name\\\\x\"\n",
       "A \"quoted\" $name\\x"},
      {"a name without a version", "NAME=\"Arch Linux\"\nID=arch\n", "Arch Linux"},
      {"comments, blanks and spaces around", "# made by hand\n\n  PRETTY_NAME = \"Mint 21\"  \n",
       "Mint 21"},
      {"the last of two wins", "PRETTY_NAME=\"Old\"\nPRETTY_NAME=\"New 2\"\n", "New 2"},
      {"an empty pretty name", "PRETTY_NAME=\"\"\nNAME=Void\n", "Void"},
      {"Windows line ends", "PRETTY_NAME=\"Alpine 3.20\"\r\n", "Alpine 3.20"},
      {"a quote left open", "PRETTY_NAME=\"Broken\nNAME=Gentoo\n", "Gentoo"},
      {"control characters dropped", "PRETTY_NAME=\"Evil\x1b[31m OS\x07 1\"\n", "Evil[31m OS 1"},
      {"text that is not UTF-8", "PRETTY_NAME=\"Bad \xff\xfe\"\n", "Linux 6.1.0-18-amd64"},
      {"a surrogate written as UTF-8", "PRETTY_NAME=\"Bad \xed\xa0\x80\"\n",
       "Linux 6.1.0-18-amd64"},
      {"letters beyond ASCII", "PRETTY_NAME=\"Dębian — 12\"\n", "Dębian — 12"},
      {"only a version", "VERSION_ID=12\n", "Linux 6.1.0-18-amd64"},
      {"an empty file", "", "Linux 6.1.0-18-amd64"},
      {"no file", std::nullopt, "Linux 6.1.0-18-amd64"},
      {"a huge name cut at a character", "PRETTY_NAME=\"" + std::string(300, 'a') + "\"\n",
       nullptr},
  };
  for (const auto& c : cases) {
    const std::string label = linuxVersionLabel(c.text, "6.1.0-18-amd64");
    // A null label marks the row whose 300 letters are cut; its expected text is built from the
    // bound, so it follows a change of the constant.
    if (c.label) {
      EXPECT_EQ(label, c.label) << c.what;
    } else {
      EXPECT_EQ(label, std::string(OS_LABEL_MAX_BYTES, 'a')) << c.what;
    }
  }
}

TEST(OsRelease, KernelReleaseIsCleanedToo) {
  EXPECT_EQ(linuxVersionLabel(std::nullopt, "6.1\n\x01"), "Linux 6.1");
  EXPECT_EQ(linuxVersionLabel(std::nullopt, ""), "Linux");
  // Two-byte letters cut at the bound never leave half a letter.
  std::string letters = "NAME=a";
  // The value is one byte and then two-byte letters, so whole letters end at odd lengths. An even
  // bound falls inside a letter, and the result is one byte shorter. The expectation relies on the
  // bound being even and below the value's 201 bytes.
  for (int i = 0; i < 100; ++i) letters += "\xc3\xa9";
  EXPECT_EQ(linuxVersionLabel(letters, "").size(), OS_LABEL_MAX_BYTES - 1);
}

TEST(OsRelease, ReadsTheFirstFileThatExistsWithinItsBound) {
  const auto dir = std::filesystem::temp_directory_path() / "vorn-os-release-test";
  // The folder has a fixed name, so remains of an interrupted run must go first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto etc = dir / "etc-os-release";
  const auto lib = dir / "lib-os-release";
  // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
  // read.
  std::ofstream(lib) << "NAME=Lib\n";
  EXPECT_EQ(readOsRelease({etc, lib}), "NAME=Lib\n");
  std::ofstream(etc) << "NAME=Etc\n";
  EXPECT_EQ(readOsRelease({etc, lib}), "NAME=Etc\n");
  // A file over the bound is cut to it, not refused.
  std::ofstream(etc) << std::string(OS_RELEASE_MAX_BYTES + 10, 'x');
  EXPECT_EQ(readOsRelease({etc, lib})->size(), OS_RELEASE_MAX_BYTES);
  EXPECT_EQ(readOsRelease({dir / "none", dir / "none-either"}), std::nullopt);
  // A folder in the file's place is no file.
  EXPECT_EQ(readOsRelease({dir, lib}), "NAME=Lib\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorn
