// Page-corner detection on the 420 px preview of a photographed ID card: a card with rounded
// corners and a dark header band, perhaps lettered in white, lying turned on a table.
#include "document_quad.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "pixel_font.h"

namespace vorn::kernels {
namespace {

TEST(QuadContains, CornersInsideOrJustOutside) {
  const Quad outer{0.2, 0.2, 0.8, 0.2, 0.8, 0.8, 0.2, 0.8};
  struct Case {
    const char* name;
    Quad inner;
    double tolerance;
    bool contained;
  };
  const Case cases[] = {
      {"inside", {0.3, 0.3, 0.7, 0.3, 0.7, 0.7, 0.3, 0.7}, 0.01, true},
      {"the same quad", outer, 0.01, true},
      {"a corner 0.008 out", {0.192, 0.3, 0.7, 0.3, 0.7, 0.7, 0.3, 0.7}, 0.01, true},
      {"a corner 0.02 out", {0.18, 0.3, 0.7, 0.3, 0.7, 0.7, 0.3, 0.7}, 0.01, false},
      {"a corner 0.02 out, 0.03 allowed", {0.18, 0.3, 0.7, 0.3, 0.7, 0.7, 0.3, 0.7}, 0.03, true},
      {"a corner below", {0.3, 0.3, 0.7, 0.3, 0.7, 0.9, 0.3, 0.7}, 0.03, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quadContains(outer, c.inner, c.tolerance), c.contained) << c.name;
}

using Colour = std::array<double, 3>;
constexpr Colour kNavy{30, 50, 110}, kDarkNavy{16, 28, 66}, kBlack{18, 18, 20};
constexpr Colour kWood{92, 64, 40}, kGreyDesk{110, 110, 108};
constexpr double kIdCardRadius = 3.18 / 53.98;

struct Card {
  const char* name;
  double radius;  // of the corners, as a share of the card's short side
  double turn;    // degrees
  Colour header = kNavy;
  // The height of white capitals centred in the header, as a share of its height (0: none).
  double lettering = 0;
  Colour table = kWood;
  bool letteringAtEdge = false;  // the capitals reach up to the card's edge
};

// ID-1 proportions (85.6 x 53.98 mm), 260 px long on a 420 x 300 preview, its header band the
// top 12 %. Returns the pixels and the card's true corners (top-left, top-right, bottom-right,
// bottom-left) in preview pixels.
std::pair<std::vector<std::uint8_t>, std::array<double, 8>> photographedCard(const Card& card) {
  constexpr std::uint32_t w = 420, h = 300;
  constexpr double cw = 260, ch = 260 * 53.98 / 85.6, cx = 215, cy = 148, band = 0.12 * ch;
  constexpr std::string_view words = "REPUBLIC OF VORN IDENTITY CARD";
  const double t = card.turn * M_PI / 180, cs = std::cos(t), sn = std::sin(t);
  const double r = card.radius * ch;
  const double font = card.lettering * band / 5;  // one pixel of the 3 x 5 font
  const double lineTop = card.letteringAtEdge ? 0.03 * band : (band - 5 * font) / 2;
  const double lineLeft = 0.06 * cw;
  // What covers a point of the picture: nothing (the table), the card or a letter's stroke.
  const auto at = [&](double x, double y) -> std::optional<Colour> {
    const double u = cs * (x - cx) + sn * (y - cy) + cw / 2;
    const double v = -sn * (x - cx) + cs * (y - cy) + ch / 2;
    if (u < 0 || v < 0 || u > cw || v > ch) return std::nullopt;
    const double qx = std::max({r - u, u - (cw - r), 0.0}),
                 qy = std::max({r - v, v - (ch - r), 0.0});
    if (std::hypot(qx, qy) > r) return std::nullopt;
    if (v >= band) return Colour{236, 238, 232};
    if (font > 0 && v >= lineTop && v < lineTop + 5 * font && u >= lineLeft) {
      const auto column = static_cast<std::size_t>((u - lineLeft) / font);
      const auto k = column / 4;
      const int bit = static_cast<int>(column % 4), row = static_cast<int>((v - lineTop) / font);
      const bool fits = lineLeft + (4 * k + 3) * font <= 0.95 * cw;
      if (k < words.size() && bit < 3 && fits &&
          (testing::pixelGlyph(words[k])[row] >> (2 - bit) & 1)) {
        return Colour{245, 245, 242};
      }
    }
    return card.header;
  };
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const double grain =
          14 * std::sin(x * 0.14 + 3 * std::sin(y * 0.035)) + 6 * std::sin(y * 0.9);
      const Colour table{card.table[0] + grain, card.table[1] + grain * 0.8,
                         card.table[2] + grain * 0.5};
      Colour sum{};
      for (const double oy : {0.25, 0.75}) {
        for (const double ox : {0.25, 0.75}) {
          const Colour c = at(x + ox, y + oy).value_or(table);
          for (int k = 0; k < 3; ++k) sum[k] += c[k] / 4;
        }
      }
      const double light = 1.0 - 0.15 * (x / double(w) + y / double(h)) / 2;
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::lround(sum[k] * light));
      p[3] = 255;
    }
  }
  std::array<double, 8> corners{};
  const double du[4] = {-cw / 2, cw / 2, cw / 2, -cw / 2},
               dv[4] = {-ch / 2, -ch / 2, ch / 2, ch / 2};
  for (int i = 0; i < 4; ++i) {
    corners[2 * i] = cx + cs * du[i] - sn * dv[i];
    corners[2 * i + 1] = cy + sn * du[i] + cs * dv[i];
  }
  return {px, corners};
}

void PrintTo(const Card& card, std::ostream* out) { *out << card.name; }

class PhotographedCard : public ::testing::TestWithParam<Card> {};

// The guess keeps the header: every corner, the top ones included, near the card's own (a
// rounded corner's guess lies on its arc, a few pixels inside the square corner).
TEST_P(PhotographedCard, TheGuessKeepsTheHeaderBand) {
  const Card& card = GetParam();
  const auto [px, truth] = photographedCard(card);
  const auto quad = detectDocumentQuad(px.data(), 420, 300);
  ASSERT_TRUE(quad) << card.name;
  const double slack = 3 + 0.45 * card.radius * 260 * 53.98 / 85.6;
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    const double dx = (*quad)[2 * i] * 420 - truth[2 * i],
                 dy = (*quad)[2 * i + 1] * 300 - truth[2 * i + 1];
    EXPECT_LE(std::hypot(dx, dy), slack) << card.name << ", corner " << i;
    worst = std::max(worst, std::hypot(dx, dy));
  }
  RecordProperty("worst_corner_px", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(
    Cards, PhotographedCard,
    ::testing::Values(
        Card{"square_corners", 0, 4}, Card{"rounded_corners", kIdCardRadius, 4},
        Card{"rounded_turned_the_other_way", kIdCardRadius, -6},
        Card{"rounded_turned_further", kIdCardRadius, 9},
        Card{"rounded_straight", kIdCardRadius, 0},
        // White lettering in the header: the band the guess must take in is broken
        // by it, and a black or dark navy band is not told from a grey desk by its
        // colour alone.
        Card{"black_band_lettered", kIdCardRadius, 4, kBlack, 0.55},
        Card{"black_band_large_lettering", kIdCardRadius, -6, kBlack, 0.75},
        Card{"black_band_small_lettering", kIdCardRadius, 0, kBlack, 0.35},
        Card{"black_band_lettered_square", 0, 9, kBlack, 0.55},
        Card{"black_band_lettered_on_grey", kIdCardRadius, 4, kBlack, 0.55, kGreyDesk},
        Card{"dark_navy_band_lettered_on_grey", kIdCardRadius, -6, kDarkNavy, 0.6, kGreyDesk},
        Card{"dark_navy_band_large_lettering_on_grey", kIdCardRadius, 4, kDarkNavy, 0.75,
             kGreyDesk},
        Card{"navy_band_lettered", kIdCardRadius, 4, kNavy, 0.6},
        Card{"black_band_lettered_to_the_edge", kIdCardRadius, 4, kBlack, 0.6, kWood, true},
        Card{"dark_navy_band_lettered_to_the_edge_on_grey", kIdCardRadius, -6, kDarkNavy, 0.75,
             kGreyDesk, true},
        Card{"black_band_plain", kIdCardRadius, 4, kBlack},
        Card{"dark_navy_band_plain_on_grey", kIdCardRadius, -6, kDarkNavy, 0, kGreyDesk}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vorn::kernels
