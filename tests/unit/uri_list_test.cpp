/*
 * Runs two tables of cases, one per step from a dropped text to a local path. The first table
 * feeds whole texts to uriListEntries and compares the entries in order; the second feeds single
 * URIs to localPathOfUri and expects either a decoded path or a refusal. The steps are tested
 * apart, so a URI that the first passes through, such as an https one, may still be refused by the
 * second.
 */
#include "services/uri_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

using ::testing::ElementsAreArray;
using namespace std::string_literals;

struct ListCase {
  std::string text;
  std::vector<std::string> uris;
};

TEST(UriList, SplitsLinesAndSkipsCommentsAndBlanks) {
  // The case with \0 needs the s suffix: a plain literal would end at the NUL when turned into a
  // std::string, and the case would no longer show that entries after a NUL are dropped.
  const ListCase cases[] = {
      {"file:///a\r\nfile:///b\r\n", {"file:///a", "file:///b"}},
      {"file:///a\nfile:///b", {"file:///a", "file:///b"}},
      {"# dragged by Files\r\nfile:///a\r\n\r\n  \r\nfile:///b\r\n", {"file:///a", "file:///b"}},
      {"  file:///a  \r\n", {"file:///a"}},
      {"file:///a\r\n", {"file:///a"}},
      {"file:///a\r\n\0file:///junk"s, {"file:///a"}},
      {"", {}},
      {"\r\n# only a comment\r\n", {}},
      {"https://example.org/x\r\n", {"https://example.org/x"}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(uriListEntries(c.text), ElementsAreArray(c.uris)) << c.text;
  }
}

struct UriCase {
  const char* uri;
  const char* path;  // nullptr when refused
};

TEST(UriList, LocalFilePathsAreDecodedAndEverythingElseIsRefused) {
  // Scheme and host compare without regard to case, and %25 becomes a plain %. An escaped slash or
  // NUL is refused, since decoding it would change which file the path names.
  const UriCase cases[] = {
      {"file:///home/u/a.pdf", "/home/u/a.pdf"},
      {"file://localhost/home/u/a.pdf", "/home/u/a.pdf"},
      {"FILE://LocalHost/a", "/a"},
      {"file:/home/u/a.pdf", "/home/u/a.pdf"},
      {"file:///tmp/two%20words.txt", "/tmp/two words.txt"},
      {"file:///tmp/%C3%BCber%E2%82%AC.bin", "/tmp/über€.bin"},
      {"file:///tmp/%c3%bc", "/tmp/ü"},
      {"file:///tmp/raw-ü.txt", "/tmp/raw-ü.txt"},  // some senders do not escape UTF-8
      {"file:///tmp/100%25.txt", "/tmp/100%.txt"},
      {"file:///tmp/%ff", "/tmp/\xff"},  // a Linux name is bytes, not necessarily UTF-8
      {"file://otherhost/share/a.pdf", nullptr},
      {"file://localhost.evil/a", nullptr},
      {"file://", nullptr},
      {"file://localhost", nullptr},
      {"file:relative/a.pdf", nullptr},
      {"file:///tmp/a%2Fb", nullptr},
      {"file:///tmp/a%00b", nullptr},
      {"file:///tmp/a%2", nullptr},
      {"file:///tmp/a%zz", nullptr},
      {"file:///tmp/a.pdf?x=1", nullptr},
      {"file:///tmp/a.pdf#page=2", nullptr},
      {"file:///tmp/a\tb", nullptr},
      {"https://example.org/a.pdf", nullptr},
      {"smb://host/share/a.pdf", nullptr},
      {"vorn://localhost/index.html", nullptr},
      {"/home/u/a.pdf", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // Exactly one of path and refusal is non-empty for each case here, so a caller can tell
    // failure by either field.
    const LocalFileUri got = localPathOfUri(c.uri);
    if (c.path) {
      EXPECT_EQ(got.path, c.path) << c.uri;
      EXPECT_EQ(got.refusal, "") << c.uri;
    } else {
      EXPECT_EQ(got.path, "") << c.uri;
      EXPECT_NE(got.refusal, "") << c.uri;
    }
  }
}

}  // namespace
}  // namespace vorn
