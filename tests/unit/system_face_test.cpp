#include "common/system_face.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(SystemFace, InstalledOnlyWhenThePickedFontIsTheFaceAskedFor) {
  struct Case {
    const char* what;
    SystemFaceMatch match;
    bool expected;
  };
  const Case cases[] = {
      {"the face is there", {"Cantarell", {{"Cantarell", false}}}, true},
      {"names differ only in case", {"Noto Sans UI", {{"noto sans ui", false}}}, true},
      {"a stand-in for a missing face", {"Cantarell", {{"DejaVu Sans", false}}}, false},
      {"a strong alias of the face", {"Cantarell", {{"Cantarell Neue", true}}}, true},
      {"the face among the font's other names",
       {"Inter", {{"Inter Display", false}, {"Inter", false}}},
       true},
      {"no configuration names a face", {"system-ui", {{"DejaVu Sans", false}}}, false},
      {"a prefix of the face is not the face", {"Noto Sans", {{"Noto Sans UI", false}}}, false},
      {"nothing configured", {"", {{"DejaVu Sans", true}}}, false},
      {"no font at all", {"Cantarell", {}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(systemFaceInstalled(c.match), c.expected) << c.what;
}

}  // namespace
}  // namespace vorn
