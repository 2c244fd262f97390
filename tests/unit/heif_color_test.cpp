/*
 * Builds tiny HEIF files in memory, from big-endian integers up through nested boxes and ICC
 * profiles, and checks which colour property and which sRGB transform are derived from them. Each
 * colour test varies one ingredient of such a file, then inspects the chosen property, the
 * transform's tables or the RGBA pixels it converts. The closing tests check alpha-weighted
 * downscaling and flattening against pixels worked out by hand. The tests share only constants, so
 * they can run in any order.
 */
#include "heif_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "box_downscale.h"

namespace vorn::kernels {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Most significant byte first, the order that both HEIF boxes and ICC profiles use.
void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
// Signed 16.16 fixed point: 1.0 becomes 0x00010000, and -1.0 wraps to 0xFFFF0000, its two's
// complement form. Values must stay below 32768 to fit.
void putFixed(Bytes& b, double v) {
  put32(b, static_cast<std::uint32_t>(std::lround(v * 65536.0)));
}

// The size field counts its own four bytes and the type, hence the 8. The type must be exactly
// four characters, or a reader loses its place.
Bytes box(const std::string& type, const Bytes& body) {
  Bytes b;
  put32(b, static_cast<std::uint32_t>(body.size() + 8));
  b.insert(b.end(), type.begin(), type.end());
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes fullBox(const std::string& type, std::uint8_t version, const Bytes& body) {
  return box(type, cat({Bytes{version, 0, 0, 0}, body}));
}

struct Xyz {
  double x, y, z;
};

// An RGB matrix/TRC profile; `trc` is the body of each curve tag (type included).
Bytes iccProfile(Xyz r, Xyz g, Xyz b, const Bytes& trc, const Bytes& greenTrc,
                 const char* space = "RGB ") {
  std::vector<std::pair<std::string, Bytes>> tags;
  const auto xyz = [](Xyz v) {
    Bytes t = {'X', 'Y', 'Z', ' ', 0, 0, 0, 0};
    putFixed(t, v.x);
    putFixed(t, v.y);
    putFixed(t, v.z);
    return t;
  };
  // Green takes its own curve, so a test can spoil one channel and leave red and blue valid.
  tags = {{"rXYZ", xyz(r)}, {"gXYZ", xyz(g)},   {"bXYZ", xyz(b)},
          {"rTRC", trc},    {"gTRC", greenTrc}, {"bTRC", trc}};
  // Apart from the colour space at byte 16, the header stays zero, including its size and
  // signature fields.
  Bytes header(128, 0);
  std::copy(space, space + 4, header.begin() + 16);
  Bytes table;
  put32(table, static_cast<std::uint32_t>(tags.size()));
  // Tag data starts after the header, the tag count and 12 bytes per tag: 128 + 4 + 12 x 6 = 204.
  // Offsets count from the start of the profile.
  std::uint32_t offset = 128 + 4 + 12 * static_cast<std::uint32_t>(tags.size());
  Bytes data;
  for (const auto& [sig, body] : tags) {
    table.insert(table.end(), sig.begin(), sig.end());
    // The offset must be taken before the body is appended. The size that follows leaves out the
    // padding.
    put32(table, offset + static_cast<std::uint32_t>(data.size()));
    put32(table, static_cast<std::uint32_t>(body.size()));
    data.insert(data.end(), body.begin(), body.end());
    while (data.size() % 4) data.push_back(0);
  }
  return cat({header, table, data});
}

// Parameters go in the ICC order g, a, b, c, d. The function type decides how many of them are
// read.
Bytes para(std::uint16_t type, std::initializer_list<double> params) {
  Bytes t = {'p', 'a', 'r', 'a', 0, 0, 0, 0};
  put16(t, type);
  put16(t, 0);
  for (double p : params) putFixed(t, p);
  return t;
}
// Type 3 is (aX + b)^g from d upwards and cX below it, which is the sRGB decoding curve.
const Bytes kSrgbCurve = para(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045});

// Colorants adapted to D50, as profiles carry them.
const Xyz kSrgbR{0.4360747, 0.2225045, 0.0139322}, kSrgbG{0.3850649, 0.7168786, 0.0971045},
    kSrgbB{0.1430804, 0.0606169, 0.7141733};
// The Y values add up to 1 (0.241182 + 0.692236 + 0.0665819), so full red, green and blue make
// white. Red's slightly negative Z needs the signed encoding.
const Xyz kP3R{0.515102, 0.241182, -0.00104941}, kP3G{0.291965, 0.692236, 0.0418818},
    kP3B{0.157153, 0.0665819, 0.784378};

Bytes colrIcc(const Bytes& profile) {
  return box("colr", cat({Bytes{'p', 'r', 'o', 'f'}, profile}));
}
Bytes colrNclx(std::uint16_t primaries, std::uint16_t transfer) {
  Bytes body = {'n', 'c', 'l', 'x'};
  put16(body, primaries);
  put16(body, transfer);
  put16(body, 1);
  body.push_back(0x80);
  return box("colr", body);
}

// A HEIF skeleton: ftyp, meta with an optional pitm, and iprp with the properties and the
// associations given as (item, property indexes).
Bytes heif(const std::vector<Bytes>& properties,
           const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& associations,
           std::optional<std::uint16_t> primary) {
  Bytes ipcoBody;
  for (const auto& p : properties) ipcoBody.insert(ipcoBody.end(), p.begin(), p.end());
  Bytes ipmaBody;
  put32(ipmaBody, static_cast<std::uint32_t>(associations.size()));
  for (const auto& [item, indexes] : associations) {
    put16(ipmaBody, item);
    ipmaBody.push_back(static_cast<std::uint8_t>(indexes.size()));
    // Property indexes start at 1 and use the low seven bits. The top bit, which marks a property
    // as essential, stays clear for values below 128.
    for (auto i : indexes) ipmaBody.push_back(i);
  }
  Bytes metaBody;
  if (primary) {
    Bytes pitm;
    put16(pitm, *primary);
    metaBody = fullBox("pitm", 0, pitm);
  }
  metaBody =
      cat({metaBody, box("iprp", cat({box("ipco", ipcoBody), fullBox("ipma", 0, ipmaBody)}))});
  return cat({box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0}), fullBox("meta", 0, metaBody)});
}

// Takes the pixels by value, so the caller's copy survives for comparison. Without a transform
// they come back unchanged.
std::vector<std::uint8_t> convert(const std::optional<ColourTransform>& t, Bytes px) {
  if (t) t->apply(px.data(), px.size() / 4);
  return px;
}

// Six levels per channel, 0 to 255 in steps of 51, give 216 colours. Alpha varies with red and
// blue, so a change to it would show.
Bytes grid() {
  Bytes px;
  for (int r = 0; r < 256; r += 51) {
    for (int g = 0; g < 256; g += 51) {
      for (int b = 0; b < 256; b += 51)
        px.insert(px.end(),
                  {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(r ^ b)});
    }
  }
  return px;
}

TEST(HeifColorTest, SrgbPhotosAreLeftAlone) {
  const Bytes srgb = iccProfile(kSrgbR, kSrgbG, kSrgbB, kSrgbCurve, kSrgbCurve);
  EXPECT_FALSE(heifColorTransform(heif({colrIcc(srgb)}, {{1, {1}}}, 1)));
  EXPECT_FALSE(heifColorTransform(heif({colrNclx(1, 13)}, {{1, {1}}}, 1)));
  EXPECT_FALSE(heifColorTransform(heif({colrNclx(9, 16)}, {{1, {1}}}, 1))) << "PQ is not converted";
}

TEST(HeifColorTest, UnusableProfilesGiveNoTransform) {
  const Bytes p3 = iccProfile(kP3R, kP3G, kP3B, kSrgbCurve, kSrgbCurve);
  // Proves that the base profile is usable, so the rejections below come from the one thing each
  // case changes.
  ASSERT_TRUE(heifColorTransform(heif({colrIcc(p3)}, {{1, {1}}}, 1)));
  const Bytes para5 = iccProfile(kP3R, kP3G, kP3B, kSrgbCurve, para(5, {2.2}));
  EXPECT_FALSE(heifColorTransform(heif({colrIcc(para5)}, {{1, {1}}}, 1)));
  const Bytes gray = iccProfile(kP3R, kP3G, kP3B, kSrgbCurve, kSrgbCurve, "GRAY");
  EXPECT_FALSE(heifColorTransform(heif({colrIcc(gray)}, {{1, {1}}}, 1)));
  // The last 40 bytes are the 20-byte ipma box and the final 20 bytes of the blue curve, so the
  // enclosing boxes now claim more than the file holds.
  Bytes cut = heif({colrIcc(p3)}, {{1, {1}}}, 1);
  cut.resize(cut.size() - 40);
  EXPECT_FALSE(heifColorTransform(cut));
  EXPECT_FALSE(heifColorTransform(Bytes{}));
  // Curves that give no number (a power of a negative base, a power that overflows, a negative
  // power of zero) cannot convert anything.
  for (const Bytes& curve : {para(3, {2.4, -1.0, 0.0, 0.0, 0.0}), para(1, {30000.0, 30000.0, 0.0}),
                             para(1, {-2.0, 1.0, 0.0})}) {
    // Only green gets the bad curve: one unusable channel must reject the whole profile.
    const Bytes odd = iccProfile(kP3R, kP3G, kP3B, kSrgbCurve, curve);
    EXPECT_FALSE(heifColorTransform(heif({colrIcc(odd)}, {{1, {1}}}, 1)));
  }
}

TEST(HeifColorTest, DisplayP3ByProfileAndByNclxAgree) {
  const Bytes p3 = iccProfile(kP3R, kP3G, kP3B, kSrgbCurve, kSrgbCurve);
  const auto byIcc = heifColorTransform(heif({colrIcc(p3)}, {{1, {1}}}, 1));
  const auto byNclx = heifColorTransform(heif({colrNclx(12, 13)}, {{1, {1}}}, 1));
  ASSERT_TRUE(byIcc && byNclx);
  const Bytes source = grid();
  const auto a = convert(byIcc, source);
  const auto b = convert(byNclx, source);
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  // The two routes start from differently rounded colorants, so one level of difference is
  // allowed.
  EXPECT_LE(worst, 1);
  for (std::size_t i = 3; i < a.size(); i += 4) ASSERT_EQ(a[i], source[i]) << "alpha is kept";
  EXPECT_EQ(convert(byNclx, {255, 0, 0, 77}), (Bytes{255, 0, 0, 77})) << "P3 red clips to sRGB red";
  EXPECT_EQ(convert(byNclx, {255, 255, 255, 255}), (Bytes{255, 255, 255, 255}));
  // P3 green is outside sRGB: red and blue clip to 0, green to 255.
  EXPECT_EQ(convert(byNclx, {0, 255, 0, 255}), (Bytes{0, 255, 0, 255}));
  // A mid P3 grey stays grey.
  const auto grey = convert(byNclx, {128, 128, 128, 255});
  EXPECT_NEAR(grey[0], 128, 1);
  EXPECT_EQ(grey[0], grey[1]);
}

TEST(HeifColorTest, TablesFollowTheirRules) {
  // Primaries 9 are BT.2020. For transfer 1 the decode check below expects the sRGB curve.
  const auto t = heifColorTransform(heif({colrNclx(9, 1)}, {{1, {1}}}, 1));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->encode[0], 0);
  EXPECT_EQ(t->encode[4096], 255);
  EXPECT_EQ(t->encode[2048], 188);  // 1.055 x 0.5^(1/2.4) - 0.055 = 0.73536, x 255 = 187.5
  // The table is indexed by linear light in steps of 1/4096 and includes both ends, hence 4097
  // entries.
  for (int k = 0; k <= 4096; ++k) {
    ASSERT_EQ(t->encode[k], std::floor(srgbEncode(k / 4096.0) * 255 + 0.5)) << k;
  }
  for (int v = 0; v < 256; ++v)
    ASSERT_FLOAT_EQ(t->decode[1][v], static_cast<float>(srgbDecode(v / 255.0)));
  // BT.2020 to sRGB: the first row of the well-known matrix.
  EXPECT_NEAR(t->matrix[0][0], 1.6605, 2e-3);
  EXPECT_NEAR(t->matrix[0][1], -0.5876, 2e-3);
  // The row sums to about 1 (1.6605 - 0.5876 - 0.0728), so white keeps its full red.
  EXPECT_NEAR(t->matrix[0][2], -0.0728, 2e-3);
}

TEST(HeifColorTest, PropertyOfThePrimaryItem) {
  const Bytes p3 = iccProfile(kP3R, kP3G, kP3B, kSrgbCurve, kSrgbCurve);
  // Item 1 (primary) has only nclx; item 2 has the ICC profile.
  const auto primaryNclx =
      findColourProperty(heif({colrNclx(12, 13), colrIcc(p3)}, {{2, {2}}, {1, {1}}}, 1));
  ASSERT_TRUE(primaryNclx);
  // Item 2 is listed first in the associations, so taking the first entry, or any ICC profile in
  // the file, would fail here.
  EXPECT_EQ(primaryNclx->kind, ColourProperty::Kind::Nclx);
  // Both associated: ICC wins.
  const auto both = findColourProperty(heif({colrNclx(12, 13), colrIcc(p3)}, {{1, {1, 2}}}, 1));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->kind, ColourProperty::Kind::Icc);
  // No pitm: the first ICC property; a lone unassociated nclx is not used.
  const auto noPitm = findColourProperty(heif({colrNclx(12, 13), colrIcc(p3)}, {}, std::nullopt));
  ASSERT_TRUE(noPitm);
  EXPECT_EQ(noPitm->kind, ColourProperty::Kind::Icc);
  // The primary item 1 has no association, and a property that belongs to item 2 must not stand in
  // for it.
  EXPECT_FALSE(findColourProperty(heif({colrNclx(12, 13)}, {{2, {1}}}, 1)));
}

TEST(BoxDownscaleTest, AveragesByAlphaAndRoundsHalvesToEven) {
  // 4 x 2 to 2 x 1: each output pixel covers 2 x 2 source pixels.
  const Bytes src = {10, 20, 30, 255, 11, 20, 30, 255, 0, 0, 0, 0, 0,   0,   0,  0,
                     10, 20, 30, 255, 11, 20, 30, 255, 0, 0, 0, 0, 200, 100, 50, 255};
  Bytes dst(2 * 4);
  boxDownscale(src.data(), 4, 2, dst.data(), 2, 1);
  // Red 10.5 rounds to 10 (even); the transparent pixels do not dilute the colour.
  EXPECT_EQ(dst, (Bytes{10, 20, 30, 255, 200, 100, 50, 64}));  // 255 / 4 = 63.75
  // With no alpha at all the colour average has zero total weight, and the result must be
  // transparent black.
  const Bytes clear(16, 0);
  Bytes out(4);
  boxDownscale(clear.data(), 2, 2, out.data(), 1, 1);
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0}));
}

TEST(BoxDownscaleTest, UnevenStepsCoverEverySourceRow) {
  // Heights 3 to 2: rows [0, 1) and [1, 3).
  const Bytes src = {0, 0, 0, 255, 100, 100, 100, 255, 201, 201, 201, 255};
  Bytes dst(2 * 4);
  // Source rows are not split: sharing the middle row at 1.5 would make the first output 33
  // instead of 0.
  boxDownscale(src.data(), 1, 3, dst.data(), 1, 2);
  EXPECT_EQ(dst, (Bytes{0, 0, 0, 255, 150, 150, 150, 255}));  // 150.5 rounds to 150
}

TEST(BoxDownscaleTest, FlattenOnWhite) {
  // A clear, a half-covered black and an opaque pixel: the first turns white, the last keeps its
  // colour, and all end opaque. The count passed below is in pixels, not bytes.
  Bytes px = {0, 0, 0, 0, 0, 0, 0, 128, 10, 20, 30, 255};
  flattenOnWhite(px.data(), 3);
  // 255 x (1 - 128/255) = 127 exactly.
  EXPECT_EQ(px, (Bytes{255, 255, 255, 255, 127, 127, 127, 255, 10, 20, 30, 255}));
}

}  // namespace
}  // namespace vorn::kernels
