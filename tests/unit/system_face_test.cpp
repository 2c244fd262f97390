/*
 * Checks three decisions on hand-built values: whether a font match really is the face asked for,
 * which listed font files are served and loaded early, and which index an address path names. The
 * serving tests start from the face helper, which describes a plain servable file, and then change
 * the fields that matter to the case. A refusal can therefore be traced to that change.
 */
#include "common/system_face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {
namespace {

TEST(SystemFace, InstalledOnlyWhenThePickedFontIsTheFaceAskedFor) {
  struct Case {
    const char* what;
    // Holds the family asked for, then the names of the picked font, each with a flag that marks a
    // strong alias.
    SystemFaceMatch match;
    bool expected;
  };
  // The flag can settle a case: "Cantarell Neue" marked true counts as Cantarell, while "DejaVu
  // Sans" marked false does not. With an empty family the answer is false even for a name marked
  // true.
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

// Equal lower and upper weights describe a static font; a variable one has a range. Index 0,
// normal width, TrueType and 700,000 bytes are all acceptable values, so a test only has to spell
// out what it varies.
FaceFile face(const char* path, double weight, bool italic = false) {
  return {path, 0, weight, weight, italic, true, "TrueType", 700'000};
}

TEST(SystemFace, ServesOneFilePerFaceAndLoadsThePicksOfTheInterfaceWeightsFirst) {
  FaceFile condensed = face("/f/DejaVuSansCondensed.ttf", 400);
  // It has the same weight and slant as the book face, so only its width keeps it from competing
  // for weight 400.
  condensed.normalWidth = false;
  const std::vector<FaceFile> dejavu = {
      face("/f/DejaVuSans-ExtraLight.ttf", 200),
      face("/f/DejaVuSans.ttf", 400),
      face("/f/DejaVuSans-Bold.ttf", 700),
      face("/f/DejaVuSans-Oblique.ttf", 400, true),
      condensed,
      face("/f/DejaVuSans.ttf", 400),
  };
  const auto served = facesToServe(dejavu);
  // Six files are listed: the condensed face is left out and the repeated DejaVuSans.ttf counts
  // once, which leaves four.
  ASSERT_EQ(served.size(), 4U);
  const auto find = [&](const char* path) {
    return *std::ranges::find_if(served, [&](const ServedFace& f) { return f.path == path; });
  };
  // 400 and 500 pick the book face, 600 to 800 the bold one; the light face and the italic wait
  // until something draws with them.
  EXPECT_TRUE(find("/f/DejaVuSans.ttf").eager);
  EXPECT_TRUE(find("/f/DejaVuSans-Bold.ttf").eager);
  EXPECT_FALSE(find("/f/DejaVuSans-ExtraLight.ttf").eager);
  EXPECT_FALSE(find("/f/DejaVuSans-Oblique.ttf").eager);
  EXPECT_EQ(find("/f/DejaVuSans-Bold.ttf").weight, "700");
  EXPECT_TRUE(find("/f/DejaVuSans-Oblique.ttf").italic);
  EXPECT_EQ(find("/f/DejaVuSans.ttf").mimeType, "font/ttf");
}

TEST(SystemFace, WeightPicksFollowCssMatching) {
  struct Case {
    const char* what;
    std::vector<double> weights;
    std::vector<double> eager;
  };
  // Eager faces are those picked for the weights 400 to 800. In the last case 400 and 500 both end
  // at 400, while 600, 700 and 800 all go up to 800, so neither 100 nor 900 is loaded early. In
  // the case before it, 700 finds nothing until 900, which makes 900 eager.
  const Case cases[] = {
      // 500 looks up to 500, then down; 600 and more look up, then down.
      {"regular and medium", {400, 500}, {400, 500}},
      {"only light and black", {300, 900}, {300, 900}},
      {"only a light face", {300}, {300}},
      {"regular, semibold, heavy", {400, 600, 900}, {400, 600, 900}},
      {"thin, regular, extra bold, black", {100, 400, 800, 900}, {400, 800}},
  };
  for (const auto& c : cases) {
    std::vector<FaceFile> listed;
    // The weight doubles as the file name, which keeps the paths distinct so that no entry is
    // dropped as a repeat.
    for (double w : c.weights) listed.push_back(face(("/f/" + std::to_string(int(w))).c_str(), w));
    std::vector<double> eager;
    for (const auto& served : facesToServe(listed)) {
      if (served.eager) eager.push_back(std::stod(served.weight));
    }
    // Vectors compare element by element, so this also pins the order in which the faces are
    // served: ascending by weight here.
    EXPECT_EQ(eager, c.eager) << c.what;
  }
}

TEST(SystemFace, ServesAVariableFontOnceForAllItsNamedInstances) {
  FaceFile variable = face("/f/Cantarell-VF.otf", 100);
  variable.weightMax = 900;
  variable.format = "CFF";
  FaceFile bold = variable;
  // This is named instance 3 of face 0: the instance number sits above the low 16 bits, which hold
  // the position of the face in the file.
  bold.index = 3U << 16;
  bold.weightMin = bold.weightMax = 700;

  // The instance is listed first, so the variable font has to win by what it is and not by coming
  // first.
  const auto served = facesToServe({bold, variable});
  ASSERT_EQ(served.size(), 1U);
  EXPECT_EQ(served[0].path, "/f/Cantarell-VF.otf");
  EXPECT_EQ(served[0].weight, "100 900");
  EXPECT_EQ(served[0].mimeType, "font/otf");
  // The range 100 to 900 covers the interface weights, so the single file is needed at once.
  EXPECT_TRUE(served[0].eager);
}

TEST(SystemFace, ServesNothingUnlessEveryFaceOfTheFamilyCanBeServed) {
  // Serving only some faces would let the web view pick among them by weight: regular text
  // drawn from the bold file where the regular face sits in a collection.
  const FaceFile bold = face("/f/Sans-Bold.ttf", 700);
  // Only the .ttc path differs from a servable face; index and format are the ordinary ones.
  FaceFile inCollection = face("/f/Sans.ttc", 400);
  FaceFile secondInFile = face("/f/Sans-Both.ttf", 400);
  secondInFile.index = 1;
  FaceFile bitmap = face("/f/sans.pcf.gz", 400);
  bitmap.format = "PCF";
  FaceFile huge = face("/f/Sans-Huge.otf", 400);
  // 64 << 20 is 67,108,864 bytes, against 700,000 for the plain face.
  huge.bytes = 64U << 20;
  FaceFile loneInstance = face("/f/Sans-VF.ttf", 400);
  loneInstance.index = 1U << 16;
  FaceFile unmeasured = face("/f/Sans-Gone.ttf", 400);
  // std::filesystem::file_size returns this value when it fails without throwing, so it stands for
  // an unknown size and not for a huge file.
  unmeasured.bytes = UINTMAX_MAX;
  struct Case {
    const char* what;
    std::vector<FaceFile> listed;
  };
  // The bold face is servable by itself, so an empty result for a pair shows that one unusable
  // member holds back the whole family.
  const Case cases[] = {
      {"regular in a collection", {inCollection, bold}},
      {"a second face within a file", {secondInFile, bold}},
      {"a bitmap face", {bitmap, bold}},
      {"a face too big to read at each start", {huge, bold}},
      {"a named instance without its variable font", {loneInstance, bold}},
      {"a face whose file is gone", {unmeasured, bold}},
      {"no upright face", {face("/f/Sans-Italic.ttf", 400, true)}},
      {"nothing listed", {}},
  };
  for (const auto& c : cases) EXPECT_TRUE(facesToServe(c.listed).empty()) << c.what;
}

TEST(SystemFace, ServedFaceAddresses) {
  EXPECT_EQ(servedFaceIndex("/system-face/0"), 0U);
  EXPECT_EQ(servedFaceIndex("/system-face/12"), 12U);
  // Only plain decimal without sign, leading zero or trailing text is accepted, so 1 has one
  // spelling and "01" is refused. 99999 is well formed but still refused, so there is an upper
  // bound as well.
  for (const char* refused : {"/system-face/", "/system-face/01", "/system-face/1/",
                              "/system-face/-1", "/system-face/1.ttf", "/system-face/99999",
                              "/system-face0", "/assets/system-face/1", "/system-face/+1"}) {
    EXPECT_FALSE(servedFaceIndex(refused).has_value()) << refused;
  }
}

}  // namespace
}  // namespace vorn
