#include "scan_warp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace vorn::kernels {
namespace {

std::vector<std::uint8_t> warp(const std::vector<std::uint8_t>& src, std::uint32_t sw,
                               std::uint32_t sh, const std::vector<double>& quad, std::uint32_t dw,
                               std::uint32_t dh) {
  const auto h = homographyFromQuad(quad.data(), dw, dh);
  EXPECT_TRUE(h);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh * 4, 7);
  if (h) warpRows(src.data(), sw, sh, *h, out.data(), dw, dh, 0, dh);
  return out;
}

std::vector<std::uint8_t> grey(const std::vector<int>& levels) {
  std::vector<std::uint8_t> px;
  for (const int v : levels)
    px.insert(px.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255});
  return px;
}

std::vector<int> reds(const std::vector<std::uint8_t>& px) {
  std::vector<int> out;
  for (std::size_t i = 0; i < px.size(); i += 4) out.push_back(px[i]);
  return out;
}

TEST(ScanSolve, SolvesWithPartialPivoting) {
  // Without row swaps the first pivot (1e-13) would count as degenerate.
  auto s = solveLinearSystem({1e-13, 1, 1, 1, 1, 2}, 2);
  ASSERT_TRUE(s);
  EXPECT_NEAR((*s)[0], 1, 1e-12);
  EXPECT_NEAR((*s)[1], 1, 1e-12);
  // A zero on the diagonal is swapped away; the largest entry of the column leads.
  s = solveLinearSystem({0, 2, 3, 13, 4, 0, 0, 8, 0, 5, 0, 10}, 3);
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ((*s)[0], 2);
  EXPECT_DOUBLE_EQ((*s)[1], 2);
  EXPECT_DOUBLE_EQ((*s)[2], 3);
}

TEST(ScanSolve, FailsBelowTheSmallestPivot) {
  EXPECT_FALSE(solveLinearSystem({1e-13, 0, 1, 0, 1, 1}, 2));
  EXPECT_TRUE(solveLinearSystem({1e-12, 0, 1, 0, 1, 1}, 2));
  EXPECT_FALSE(solveLinearSystem({1, 2, 3, 2, 4, 6}, 2));
  const double point[8] = {5, 5, 5, 5, 5, 5, 5, 5};
  EXPECT_FALSE(homographyFromQuad(point, 100, 100));
}

TEST(ScanWarp, HomographyPutsTheCornersOnTheQuad) {
  const double quad[8] = {12.5, 20, 310, 4, 290, 405.25, 30, 380};
  const auto h = homographyFromQuad(quad, 200, 300);
  ASSERT_TRUE(h);
  EXPECT_EQ((*h)[8], 1);
  const double corners[4][2] = {{0, 0}, {200, 0}, {200, 300}, {0, 300}};
  for (int i = 0; i < 4; ++i) {
    const double X = corners[i][0], Y = corners[i][1];
    const double w = (*h)[6] * X + (*h)[7] * Y + (*h)[8];
    EXPECT_NEAR(((*h)[0] * X + (*h)[1] * Y + (*h)[2]) / w, quad[2 * i], 1e-9);
    EXPECT_NEAR(((*h)[3] * X + (*h)[4] * Y + (*h)[5]) / w, quad[2 * i + 1], 1e-9);
  }
}

TEST(ScanWarp, BilinearSamplingClampsAtTheEdges) {
  // 2 x 2 source enlarged to 4 x 4: centres fall at -0.25, 0.25, 0.75 and 1.25 source pixels.
  const auto src = grey({0, 100, 200, 40});
  const auto out = warp(src, 2, 2, {0, 0, 2, 0, 2, 2, 0, 2}, 4, 4);
  EXPECT_EQ(reds(out), (std::vector<int>{0, 25, 75, 100,    //
                                         50, 59, 76, 85,    //
                                         150, 126, 79, 55,  //
                                         200, 160, 80, 40}));
  for (std::size_t i = 3; i < out.size(); i += 4) EXPECT_EQ(out[i], 255);
}

TEST(ScanWarp, CentresOutsideTheSourceAreWhite) {
  const auto src = grey({10, 20});
  // Output centres map to source centres -1, 0, 1 and 2 along x: the outer two lie outside.
  const auto out = warp(src, 2, 1, {-1, 0, 3, 0, 3, 1, -1, 1}, 4, 1);
  EXPECT_EQ(reds(out), (std::vector<int>{255, 10, 20, 255}));
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[13], 255);
}

TEST(ScanWarp, TheWholeSourceAtItsOwnSizeIsReproduced) {
  std::vector<std::uint8_t> src(37 * 23 * 4);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  const auto out = warp(src, 37, 23, {0, 0, 37, 0, 37, 23, 0, 23}, 37, 23);
  for (std::size_t i = 0; i < src.size(); ++i) {
    ASSERT_EQ(out[i], i % 4 == 3 ? 255 : src[i]) << i;
  }
}

TEST(ScanWarp, RowsCanBeWarpedInSlices) {
  std::vector<std::uint8_t> src(64 * 64 * 4);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 31 % 256);
  const double quad[8] = {3, 2, 60, 8, 55, 62, 1, 50};
  const auto h = *homographyFromQuad(quad, 40, 90);
  std::vector<std::uint8_t> whole(40 * 90 * 4), sliced(40 * 90 * 4);
  warpRows(src.data(), 64, 64, h, whole.data(), 40, 90, 0, 90);
  // Each slice goes to the start of its own buffer, as the web view's bands do.
  for (std::uint32_t first = 0; first < 90; first += 64) {
    std::vector<std::uint8_t> band(40 * 64 * 4);
    warpRows(src.data(), 64, 64, h, band.data(), 40, 90, first, 64);
    const std::size_t rows = std::min<std::uint32_t>(64, 90 - first);
    std::copy_n(band.begin(), rows * 40 * 4, sliced.begin() + first * 40 * 4);
  }
  EXPECT_EQ(whole, sliced);
}

// The per-pixel arithmetic written out plainly, in doubles: the terms start at X = 0.5 and grow
// one step per pixel; the blend rounds half up. The warp's faster paths must match it exactly.
std::vector<std::uint8_t> plainWarp(const std::vector<std::uint8_t>& src, std::uint32_t sw,
                                    std::uint32_t sh, const Homography& h, std::uint32_t dw,
                                    std::uint32_t dh) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh * 4);
  for (std::uint32_t j = 0; j < dh; ++j) {
    const double Y = j + 0.5;
    double nx = h[0] * 0.5 + h[1] * Y + h[2], ny = h[3] * 0.5 + h[4] * Y + h[5];
    double nw = h[6] * 0.5 + h[7] * Y + h[8];
    for (std::uint32_t i = 0; i < dw; ++i, nx += h[0], ny += h[3], nw += h[6]) {
      std::uint8_t* o = &out[(static_cast<std::size_t>(j) * dw + i) * 4];
      const double p = nx / nw - 0.5, q = ny / nw - 0.5;
      o[3] = 255;
      if (p < -0.5 || q < -0.5 || p > sw - 0.5 || q > sh - 0.5) {
        o[0] = o[1] = o[2] = 255;
        continue;
      }
      const double pc = std::clamp(p, 0.0, sw - 1.0), qc = std::clamp(q, 0.0, sh - 1.0);
      const double x0 = std::floor(pc), y0 = std::floor(qc);
      const double x1 = std::min(x0 + 1, sw - 1.0), y1 = std::min(y0 + 1, sh - 1.0);
      const double fx = pc - x0, fy = qc - y0;
      const auto at = [&](double x, double y, int k) {
        return static_cast<double>(
            src[(static_cast<std::size_t>(y) * sw + static_cast<std::size_t>(x)) * 4 + k]);
      };
      for (int k = 0; k < 3; ++k) {
        const double v = (1 - fx) * (1 - fy) * at(x0, y0, k) + fx * (1 - fy) * at(x1, y0, k) +
                         (1 - fx) * fy * at(x0, y1, k) + fx * fy * at(x1, y1, k);
        o[k] = static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
      }
    }
  }
  return out;
}

TEST(ScanWarp, MatchesThePlainArithmeticBitForBit) {
  std::mt19937 rng(14);
  const auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<>(a, b)(rng);
  };
  struct Case {
    const char* name;
    int count;
    bool aligned;  // an axis-aligned enlargement by 3, 5 or 6: blends on or a hair off the steps
  };
  for (const Case& c : {Case{"random quads", 150, false}, Case{"aligned enlargements", 40, true}}) {
    for (int n = 0; n < c.count; ++n) {
      const auto sw = static_cast<std::uint32_t>(uniform(2, 60)),
                 sh = static_cast<std::uint32_t>(uniform(2, 60));
      std::vector<std::uint8_t> src(static_cast<std::size_t>(sw) * sh * 4);
      // Few levels and smooth ramps make blends that fall on or near a rounding step.
      const int levels = n % 3 == 0 ? 2 : 256;
      for (std::size_t i = 0; i < src.size(); ++i) {
        const std::size_t px = i / 4;
        src[i] = n % 2 ? static_cast<std::uint8_t>(rng() % levels)
                       : static_cast<std::uint8_t>((px % sw * 3 + px / sw * 5 + i % 4 * 40) % 256);
      }
      std::vector<double> quad(8);
      std::uint32_t dw, dh;
      if (c.aligned) {
        const double scale = std::array{3.0, 5.0, 6.0}[n % 3];
        dw = static_cast<std::uint32_t>(sw * scale), dh = static_cast<std::uint32_t>(sh * scale);
        quad = {0, 0, double(sw), 0, double(sw), double(sh), 0, double(sh)};
      } else {
        // Corners around the source, some beyond its edges, so every path is taken.
        dw = static_cast<std::uint32_t>(uniform(1, 90)),
        dh = static_cast<std::uint32_t>(uniform(1, 90));
        const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k) {
          quad[2 * k] = corners[k][0] * sw + uniform(-0.3, 0.3) * sw;
          quad[2 * k + 1] = corners[k][1] * sh + uniform(-0.3, 0.3) * sh;
        }
      }
      const auto h = homographyFromQuad(quad.data(), dw, dh);
      ASSERT_TRUE(h) << c.name << " " << n;
      ASSERT_EQ(warp(src, sw, sh, quad, dw, dh), plainWarp(src, sw, sh, *h, dw, dh))
          << c.name << " " << n << ": " << sw << "x" << sh << " -> " << dw << "x" << dh;
    }
  }
}

TEST(ScanOtsu, SplitsTwoLevelsAndDefaultsTo127) {
  std::array<std::uint32_t, 256> hist{};
  hist[40] = 30, hist[200] = 70;
  EXPECT_EQ(otsuThreshold(hist, 100), 40);
  hist[41] = 10;
  EXPECT_EQ(otsuThreshold(hist, 110), 41);
  std::array<std::uint32_t, 256> one{};
  one[90] = 5;
  EXPECT_EQ(otsuThreshold(one, 5), 127);
  EXPECT_EQ(otsuThreshold({}, 0), 127);
}

TEST(ScanIllumination, TileGridFollowsTheLongSide) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(1000) * 390 * 4, 200);
  const IlluminationMap small(px.data(), 100, 50);
  EXPECT_EQ(small.tileSide(), 8u);
  EXPECT_EQ(small.cols(), 13u);
  EXPECT_EQ(small.rows(), 7u);
  const IlluminationMap large(px.data(), 1000, 390);
  EXPECT_EQ(large.tileSide(), 21u);  // round(1000 / 48 = 20.83)
  EXPECT_EQ(large.cols(), 48u);
  EXPECT_EQ(large.rows(), 19u);
}

TEST(ScanIllumination, TakesTheLevelOfTheBrightestTenPercent) {
  // One 8 x 8 tile, 64 samples: the brightest 10 % need 7 of them (6.4 rounded up).
  std::vector<int> levels(64, 100);
  for (int i = 0; i < 6; ++i) levels[i] = 250;
  levels[6] = 200;
  EXPECT_DOUBLE_EQ(IlluminationMap(grey(levels).data(), 8, 8).lookup(3, 3), 200);
  levels[6] = 250;
  EXPECT_DOUBLE_EQ(IlluminationMap(grey(levels).data(), 8, 8).lookup(0, 7), 250);
  EXPECT_DOUBLE_EQ(IlluminationMap(grey({77}).data(), 1, 1).lookup(0, 0), 77);
}

TEST(ScanIllumination, LargeTilesSampleEverySecondPixel) {
  // n = 50: the odd columns are never read, so their black does not lower the estimate.
  std::vector<int> levels(50 * 50);
  for (int i = 0; i < 50 * 50; ++i) levels[i] = (i % 50) % 2 ? 0 : 180;
  EXPECT_DOUBLE_EQ(IlluminationMap(grey(levels).data(), 50, 50).lookup(10, 10), 180);
}

TEST(ScanIllumination, DilatesThenSmoothsAcrossTiles) {
  // Two tiles of 8 x 8: 100 and 200. Dilation lifts the first to 0.97 x 200 = 194; the mean of
  // the two (each tile has one neighbour) is 197 on both and stays there.
  std::vector<int> levels(16 * 8);
  for (int i = 0; i < 16 * 8; ++i) levels[i] = i % 16 < 8 ? 100 : 200;
  const IlluminationMap map(grey(levels).data(), 16, 8);
  EXPECT_DOUBLE_EQ(map.tile(0, 0), 197);
  EXPECT_DOUBLE_EQ(map.tile(1, 0), 197);
}

TEST(ScanIllumination, InterpolatesBetweenTileCentres) {
  std::vector<int> levels(24 * 8);
  for (int i = 0; i < 24 * 8; ++i) levels[i] = i % 24 < 8 ? 100 : 240;
  const IlluminationMap map(grey(levels).data(), 24, 8);
  const double a = map.tile(0, 0), b = map.tile(1, 0);
  EXPECT_DOUBLE_EQ(map.lookup(0, 0), a);  // clamped before the first centre
  EXPECT_DOUBLE_EQ(map.lookup(4, 0), a);  // the first centre
  EXPECT_DOUBLE_EQ(map.lookup(8, 0), (a + b) / 2);
  EXPECT_DOUBLE_EQ(map.lookup(12, 5), b);
}

TEST(ScanTone, BlackPointIsTheFirstLevelPastOnePercentCappedAt90) {
  std::array<std::uint32_t, 256> hist{};
  hist[10] = 1, hist[30] = 1, hist[240] = 98;  // 1 % of 100 is 1: exceeded at level 30
  EXPECT_EQ(blackPoint(hist, 100), 30);
  std::array<std::uint32_t, 256> bright{};
  bright[200] = 100;
  EXPECT_EQ(blackPoint(bright, 100), 90);
  EXPECT_EQ(blackPoint({}, 100), 90);
}

TEST(ScanTone, CurveBlendsLinearAndSmoothstep) {
  const auto t = toneCurve(0);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[116], 128);  // s = 0.5: 255 x 0.5 = 127.5, rounded up
  EXPECT_EQ(t[58], 54);    // s = 0.25: 255 x (0.15 + 0.4 x 0.15625) = 54.19
  EXPECT_EQ(t[232], 255);
  const auto shifted = toneCurve(90);
  EXPECT_EQ(shifted[90], 0);
  EXPECT_EQ(shifted[89], 0);
  EXPECT_EQ(shifted[231], 254);
  EXPECT_EQ(shifted[255], 255);
  const auto flat = toneCurve(232);  // divisor at least 1
  EXPECT_EQ(flat[232], 0);
  EXPECT_EQ(flat[233], 255);
}

}  // namespace
}  // namespace vorn::kernels
