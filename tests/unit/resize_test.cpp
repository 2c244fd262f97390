/*
 * Resizes the same random picture in different bands of source rows and strips of output rows, and
 * demands identical bytes each time. One helper runs a single Resizer over the whole output; the
 * other starts a new one for each strip and feeds it just the rows that sourceRowsFor names. The
 * other tests check the filter table, the reach of a strip, and how colour and alpha blend.
 */
#include "resize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vorn::kernels {
namespace {

// Feeds the source from top to bottom; the last band may be shorter, as when 61 rows in bands of 7
// end with one of 5. After the last band addRows must report all th rows as written.
std::vector<std::uint8_t> resize(const std::vector<std::uint8_t>& src, std::uint32_t w,
                                 std::uint32_t h, std::uint32_t tw, std::uint32_t th, bool opaque,
                                 std::uint32_t band) {
  // The fill is neither 0 nor 255, so a byte the resizer skips doesn't pass for a clear or opaque
  // pixel.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(tw) * th * 4, 7);
  Resizer resizer(w, h, tw, th, opaque, band, out.data());
  std::uint32_t written = 0;
  for (std::uint32_t first = 0; first < h; first += band) {
    const std::uint32_t count = std::min(band, h - first);
    // Each band in a buffer of its own size, so that reading past it is caught.
    const std::vector<std::uint8_t> rows(src.begin() + std::ptrdiff_t(first) * w * 4,
                                         src.begin() + std::ptrdiff_t(first + count) * w * 4);
    written = resizer.addRows(rows.data(), first, count);
  }
  EXPECT_EQ(written, th);
  return out;
}

TEST(Resize, FilterTapsAddUpAndStayInside) {
  for (const auto& [from, to] : {std::pair{4000u, 1600u}, {100u, 3u}, {7u, 5u}, {300u, 600u}}) {
    const auto table = mks2013Filters(from, to);
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < to; ++i) {
      // The table is a run of records, one per output pixel: first source index, number of taps,
      // then the taps themselves. Their length varies, so at has to walk through them in order.
      const int start = table[at], taps = table[at + 1];
      ASSERT_GE(start, 0);
      ASSERT_LE(static_cast<std::uint32_t>(start + taps), from) << from << " -> " << to;
      int sum = 0;
      for (int k = 0; k < taps; ++k) sum += table[at + 2 + k];
      // The taps of each output pixel must add up to nearly the same total, or the brightness
      // would ripple; whole numbers can't always hit it exactly, hence the margin of 8.
      EXPECT_NEAR(sum, 16383, 8) << from << " -> " << to << " at " << i;
      at += 2 + taps;
    }
    EXPECT_EQ(at, table.size());
  }
}

TEST(Resize, BandsOfAnySizeGiveTheSamePicture) {
  std::mt19937 rng(3);
  struct Case {
    std::uint32_t w, h, tw, th;
    bool opaque;
  };
  for (const Case c : {Case{97, 61, 40, 25, true}, Case{97, 61, 40, 25, false},
                       Case{33, 200, 31, 9, true}, Case{1200, 20, 7, 1, false}}) {
    std::vector<std::uint8_t> src(static_cast<std::size_t>(c.w) * c.h * 4);
    for (std::size_t i = 0; i < src.size(); ++i) {
      src[i] = i % 4 == 3 && c.opaque ? 255 : static_cast<std::uint8_t>(rng());
    }
    const auto whole = resize(src, c.w, c.h, c.tw, c.th, c.opaque, c.h);
    // With 1 row a band, a filter has to gather its rows over many calls. 64 exceeds the 61 rows
    // of the first two cases, but cuts 200 rows into three bands of 64 and one of 8.
    for (const std::uint32_t band : {1u, 7u, 64u}) {
      EXPECT_EQ(resize(src, c.w, c.h, c.tw, c.th, c.opaque, band), whole)
          << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th << " in bands of " << band;
    }
  }
}

// The same resize as strips of output rows, each from only the source rows it names.
std::vector<std::uint8_t> resizeInStrips(const std::vector<std::uint8_t>& src, std::uint32_t w,
                                         std::uint32_t h, std::uint32_t tw, std::uint32_t th,
                                         bool opaque, std::uint32_t stripRows, std::uint32_t band) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t firstOut = 0; firstOut < th; firstOut += stripRows) {
    const std::uint32_t endOut = std::min(th, firstOut + stripRows);
    // The spans of neighbouring strips may overlap, so the same source row can be fed to more than
    // one Resizer.
    const RowSpan span = sourceRowsFor(h, th, firstOut, endOut);
    EXPECT_LT(span.first, span.end);
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(tw) * (endOut - firstOut) * 4, 7);
    // The sizes stay those of the whole picture, so that the filters line up across strips, while
    // the buffer holds just the rows from firstOut to endOut.
    Resizer resizer(w, h, tw, th, opaque, band, strip.data(), firstOut, endOut);
    std::uint32_t written = 0;
    for (std::uint32_t first = span.first; first < span.end; first += band) {
      const std::uint32_t count = std::min(band, span.end - first);
      const std::vector<std::uint8_t> rows(src.begin() + std::ptrdiff_t(first) * w * 4,
                                           src.begin() + std::ptrdiff_t(first + count) * w * 4);
      written = resizer.addRows(rows.data(), first, count);
    }
    // The count is relative to the strip, not to the whole picture.
    EXPECT_EQ(written, endOut - firstOut) << "strip from " << firstOut;
    out.insert(out.end(), strip.begin(), strip.end());
  }
  return out;
}

TEST(Resize, StripsFromTheirOwnRowsMakeTheWholePicture) {
  std::mt19937 rng(5);
  struct Case {
    std::uint32_t w, h, tw, th;
    bool opaque;
  };
  for (const Case c :
       {Case{97, 161, 40, 65, true}, Case{97, 161, 40, 65, false}, Case{40, 300, 17, 120, true},
        Case{60, 50, 30, 100, true}, Case{30, 2000, 5, 12, false}}) {
    std::vector<std::uint8_t> src(static_cast<std::size_t>(c.w) * c.h * 4);
    for (std::size_t i = 0; i < src.size(); ++i) {
      src[i] = i % 4 == 3 && c.opaque ? 255 : static_cast<std::uint8_t>(rng());
    }
    const auto whole = resize(src, c.w, c.h, c.tw, c.th, c.opaque, c.h);
    // The last size cuts the picture into about three strips: 65 rows give 22, 22 and 21.
    for (const std::uint32_t stripRows : {1u, 7u, c.th / 3 + 1}) {
      EXPECT_EQ(resizeInStrips(src, c.w, c.h, c.tw, c.th, c.opaque, stripRows, 16), whole)
          << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th << " in strips of " << stripRows;
    }
  }
}

TEST(Resize, AStripReadsOnlyTheRowsItsFiltersReach) {
  // 3000 -> 1200 reaches 6.25 source rows either side of each row's centre.
  const RowSpan span = sourceRowsFor(3000, 1200, 600, 900);
  // Output rows 600 to 900 lie over source rows 1500 to 2250, at 2.5 source rows each. The span
  // may reach 5 to 8 rows further at either end.
  EXPECT_GE(span.first, 1500u - 8);
  EXPECT_LE(span.first, 1500u - 5);
  EXPECT_GE(span.end, 2250u + 5);
  EXPECT_LE(span.end, 2250u + 8);
  // At the picture's edges the span is cut off instead of reaching outside.
  EXPECT_EQ(sourceRowsFor(3000, 1200, 0, 1200).first, 0u);
  EXPECT_EQ(sourceRowsFor(3000, 1200, 0, 1200).end, 3000u);
}

TEST(Resize, OneColourStaysThatColour) {
  std::vector<std::uint8_t> src;
  for (int i = 0; i < 120 * 80; ++i) src.insert(src.end(), {200, 30, 90, 255});
  const auto out = resize(src, 120, 80, 45, 31, true, 16);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    // The match is exact, so even a rounding loss of one level would show.
    ASSERT_EQ((std::vector<int>{out[i], out[i + 1], out[i + 2], out[i + 3]}),
              (std::vector<int>{200, 30, 90, 255}))
        << i / 4;
  }
}

TEST(Resize, ClearPixelsLendNoColour) {
  // Left half clear red, right half opaque blue: the blend keeps blue, only alpha fades.
  std::vector<std::uint8_t> src;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      if (x < 20)
        src.insert(src.end(), {255, 0, 0, 0});
      else
        src.insert(src.end(), {0, 0, 255, 255});
    }
  }
  const auto out = resize(src, 40, 40, 10, 10, false, 40);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    // A fully clear pixel shows no colour, so its red value doesn't matter.
    if (out[i + 3] == 0) continue;
    // Averaging the channels without weighting them by alpha would let the red leak in where the
    // halves meet.
    EXPECT_LE(out[i], 2) << i / 4;
  }
}

}  // namespace
}  // namespace vorn::kernels
