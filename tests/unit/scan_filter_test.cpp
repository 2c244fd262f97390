#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "scan_warp.h"

namespace vorn::kernels {
namespace {

// A known histogram: paper at 200 with 10 % "ink" at 50 and one coloured patch, in a
// 40 x 40 image (a single illumination tile level of 200 everywhere).
std::vector<std::uint8_t> page(int paper = 200, int ink = 50, bool patch = true) {
  std::vector<std::uint8_t> px;
  for (int i = 0; i < 40 * 40; ++i) {
    const int x = i % 40, y = i / 40;
    if (y < 4) {
      px.insert(px.end(), {std::uint8_t(ink), std::uint8_t(ink), std::uint8_t(ink), 255});
    } else if (patch && y >= 20 && y < 24 && x < 8) {
      px.insert(px.end(), {180, 120, 60, 255});
    } else {
      px.insert(px.end(), {std::uint8_t(paper), std::uint8_t(paper), std::uint8_t(paper), 255});
    }
  }
  return px;
}

const std::uint8_t* at(const std::vector<std::uint8_t>& px, int x, int y) {
  return px.data() + (y * 40 + x) * 4;
}

TEST(ScanFilter, OriginalLeavesThePixelsAlone) {
  auto px = page();
  const auto before = px;
  applyScanFilter(px.data(), 40, 40, ScanFilter::original);
  EXPECT_EQ(px, before);
}

TEST(ScanFilter, GrayEvensThePaperToWhiteAndInkToBlack) {
  auto px = page();
  applyScanFilter(px.data(), 40, 40, ScanFilter::gray);
  // Paper: gain 245 / 200, 245 lies past 232: white. Ink: 61.25 -> 61, whose truncated luma
  // (60.99…) makes 60 the black point, so ink lands one level above black.
  for (const auto& [x, y, v] : std::vector<std::tuple<int, int, int>>{{30, 30, 255}, {5, 1, 1}}) {
    const auto* p = at(px, x, y);
    EXPECT_EQ(p[0], v);
    EXPECT_EQ(p[1], v);
    EXPECT_EQ(p[2], v);
  }
  const auto* patch = at(px, 2, 21);
  EXPECT_EQ(patch[0], patch[1]);
  EXPECT_EQ(patch[1], patch[2]);
  EXPECT_GT(patch[0], 0);
  EXPECT_LT(patch[0], 255);
}

TEST(ScanFilter, EnhanceKeepsTheColour) {
  auto px = page();
  applyScanFilter(px.data(), 40, 40, ScanFilter::enhance);
  EXPECT_EQ(at(px, 30, 30)[0], 255);
  EXPECT_LE(at(px, 5, 1)[0], 1);
  const auto* patch = at(px, 2, 21);
  EXPECT_GT(patch[0], patch[1]);
  EXPECT_GT(patch[1], patch[2]);
}

TEST(ScanFilter, BlackAndWhiteHasOnlyTwoLevels) {
  auto px = page();
  applyScanFilter(px.data(), 40, 40, ScanFilter::bw);
  int black = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    ASSERT_TRUE(px[i] == 0 || px[i] == 255);
    ASSERT_EQ(px[i], px[i + 1]);
    ASSERT_EQ(px[i], px[i + 2]);
    ASSERT_EQ(px[i + 3], 255);
    black += px[i] == 0;
  }
  EXPECT_EQ(black, 40 * 4);  // the ink rows; the patch (grey 131) is above the threshold
}

TEST(ScanFilter, BlackAndWhiteThresholdStopsAt200) {
  // Paper gains to 245, "ink" at 230 gains to 230 x 245 / 238 = 236.8: Otsu + 12 would pass
  // 237, the cap at 200 keeps the light ink white.
  auto px = page(238, 230);
  applyScanFilter(px.data(), 40, 40, ScanFilter::bw);
  EXPECT_EQ(at(px, 5, 1)[0], 255);
}

TEST(ScanFilter, DimPhotosGainAtMostFourTimes) {
  // Paper at 30: the estimate is floored at 40 and the gain capped at 4 -> 120, then the tone
  // curve with the ink's black point.
  auto px = page(30, 5, false);
  applyScanFilter(px.data(), 40, 40, ScanFilter::gray);
  const int B = 20;  // ink 5 x 4
  const double s = (120.0 - B) / (232 - B);
  EXPECT_EQ(at(px, 30, 30)[0], static_cast<int>(255 * (0.6 * s + 0.4 * s * s * (3 - 2 * s)) + 0.5));
}

}  // namespace
}  // namespace vorn::kernels
