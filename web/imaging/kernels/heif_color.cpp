/*
 * Finds the colour description in a HEIF file and builds a transform that converts decoded RGBA
 * pixels to sRGB. The box tree is searched for an ICC profile or an nclx record, which is reduced
 * to three decoding curves and a matrix to linear sRGB. These are sampled into tables, so that
 * applying the transform costs lookups and one matrix product per pixel. An empty result at any
 * stage means there is no transform to apply, either because the data is absent or unsupported or
 * because the colours are already close to sRGB.
 */
#include "heif_color.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

namespace vorn::kernels {

// For ICC profiles, whose colorant values are relative to D50. The second matrix serves the nclx
// path, which scales its primaries to a different white, so the two must not be swapped.
const Matrix3 kXyzD50ToLinearSrgb = {{{3.1338561, -1.6168667, -0.4906146},
                                      {-0.9787684, 1.9161415, 0.033454},
                                      {0.0719453, -0.2289914, 1.4052427}}};
const Matrix3 kXyzToLinearSrgb = {{{3.2404542, -1.5371385, -0.4985314},
                                   {-0.969266, 1.8760108, 0.041556},
                                   {0.0556434, -0.2040259, 1.0572252}}};

namespace {

using Bytes = std::span<const std::uint8_t>;
using Curve = std::function<double(double)>;

// Both members are views into the file bytes, so a Box must not outlive the buffer it was read
// from.
struct Box {
  std::string_view type;
  Bytes body;
};

// Big-endian reads without a range check: the caller has to make sure that the bytes from at
// onwards exist.
std::uint32_t u32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint16_t u16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
// Signed 16.16 fixed point: 0x00018000 is 98304 / 65536 = 1.5.
double s15f16(Bytes b, std::size_t at) { return static_cast<std::int32_t>(u32(b, at)) / 65536.0; }
std::string_view fourcc(Bytes b, std::size_t at) {
  return {reinterpret_cast<const char*>(b.data() + at), 4};
}

// The boxes of one level; a malformed size ends the walk of that level.
std::vector<Box> children(Bytes data) {
  std::vector<Box> out;
  std::size_t at = 0;
  while (data.size() - at >= 8) {
    // The 32-bit size counts the header too. A value of 1 means that a 64-bit size follows the
    // type, and 0 means that the box runs to the end of the data.
    std::uint64_t size = u32(data, at);
    std::size_t header = 8;
    if (size == 1) {
      if (data.size() - at < 16) break;
      size = (std::uint64_t{u32(data, at + 8)} << 32) | u32(data, at + 12);
      header = 16;
    } else if (size == 0) {
      size = data.size() - at;
    }
    // A size below the header would make the subtraction wrap, and a size of zero would keep the
    // walk in place. Comparing with the bytes left, rather than adding to at, avoids overflow and
    // keeps at within the data.
    if (size < header || size > data.size() - at) break;
    out.push_back({fourcc(data, at + 4), data.subspan(at + header, size - header)});
    at += size;
  }
  return out;
}

const Box* find(const std::vector<Box>& boxes, std::string_view type) {
  for (const auto& box : boxes) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

// Copies the profile bytes, so the result does not depend on the file buffer. For nclx only the
// primaries and transfer codes are kept.
std::optional<ColourProperty> readColr(const Box& box) {
  if (box.type != "colr" || box.body.size() < 4) return std::nullopt;
  const std::string_view kind = fourcc(box.body, 0);
  if (kind == "prof" || kind == "rICC") {
    const Bytes profile = box.body.subspan(4);
    return ColourProperty{ColourProperty::Kind::Icc, {profile.begin(), profile.end()}, 0, 0};
  }
  if (kind == "nclx" && box.body.size() >= 10) {
    return ColourProperty{ColourProperty::Kind::Nclx, {}, u16(box.body, 4), u16(box.body, 6)};
  }
  return std::nullopt;
}

// An ICC profile wins over nclx wherever it stands in the list; within one kind the first wins.
std::optional<ColourProperty> choose(const std::vector<const ColourProperty*>& properties) {
  for (const auto* p : properties) {
    if (p && p->kind == ColourProperty::Kind::Icc) return *p;
  }
  for (const auto* p : properties) {
    if (p && p->kind == ColourProperty::Kind::Nclx) return *p;
  }
  return std::nullopt;
}

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) out[i][j] += a[i][k] * b[k][j];
    }
  }
  return out;
}

// Adjugate divided by the determinant. A zero or non-finite determinant gives no inverse.
std::optional<Matrix3> inverse(const Matrix3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  Matrix3 r{};
  r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

// The curves turn each encoded channel into linear light, then the matrix takes those three values
// to linear sRGB.
struct Transfer {
  Matrix3 matrix;
  std::array<Curve, 3> curves;
};

// The offset counts from the start of the profile. The 12 bytes checked here cover the type and
// the count or function number, and make the later size - offset - 12 unable to wrap.
std::optional<Curve> readCurve(Bytes profile, std::size_t offset) {
  if (offset > profile.size() || profile.size() - offset < 12) return std::nullopt;
  const std::string_view type = fourcc(profile, offset);
  if (type == "curv") {
    const std::uint32_t n = u32(profile, offset + 8);
    if (n == 0) return Curve([](double x) { return x; });
    // A single entry is an exponent in 8.8 fixed point, not a table: 0x0233 is 563 / 256, about
    // 2.2.
    if (n == 1) {
      if (profile.size() - offset < 14) return std::nullopt;
      const double gamma = u16(profile, offset + 12) / 256.0;
      return Curve([gamma](double x) { return std::pow(x, gamma); });
    }
    // Dividing the space left, instead of multiplying n, keeps a huge count from overflowing the
    // check before the table is allocated.
    if ((profile.size() - offset - 12) / 2 < n) return std::nullopt;
    std::vector<double> table(n);
    for (std::uint32_t i = 0; i < n; ++i) table[i] = u16(profile, offset + 12 + 2 * i) / 65535.0;
    // Interpolates between neighbouring entries. With three entries, x = 0.25 gives t = 0.5,
    // halfway between table[0] and table[1]. At x = 1 the last entry is returned directly, as
    // there is no entry after it.
    return Curve([table = std::move(table)](double x) {
      const double t = std::clamp(x, 0.0, 1.0) * static_cast<double>(table.size() - 1);
      const auto i = static_cast<std::size_t>(std::floor(t));
      if (i >= table.size() - 1) return table.back();
      return table[i] + (table[i + 1] - table[i]) * (t - static_cast<double>(i));
    });
  }
  if (type == "para") {
    const int k = u16(profile, offset + 8);
    // Number of parameters for each function type, stored in the order g, a, b, c, d, e, f. Type
    // 3, for example, has five and so needs 20 bytes after the 12-byte head.
    static constexpr int kCounts[] = {1, 3, 4, 5, 7};
    if (k > 4) return std::nullopt;
    const int count = kCounts[k];
    if ((profile.size() - offset - 12) / 4 < static_cast<std::size_t>(count)) return std::nullopt;
    double p[7] = {0, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < count; ++i) p[i] = s15f16(profile, offset + 12 + 4 * i);
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    switch (k) {
      case 0:
        return Curve([g](double x) { return std::pow(x, g); });
      case 1:
        return Curve([=](double x) { return x >= -b / a ? std::pow(a * x + b, g) : 0.0; });
      case 2:
        return Curve([=](double x) { return x >= -b / a ? std::pow(a * x + b, g) + c : c; });
      case 3:
        return Curve([=](double x) { return x >= d ? std::pow(a * x + b, g) : c * x; });
      default:
        return Curve([=](double x) { return x >= d ? std::pow(a * x + b, g) + e : c * x + f; });
    }
  }
  return std::nullopt;
}

// Accepts only RGB profiles with all three colorants and all three curves; one missing or
// unreadable tag rejects the profile. The tag table starts at byte 132, after the 128-byte header
// and the tag count.
std::optional<Transfer> fromIcc(Bytes profile) {
  if (profile.size() < 132 || fourcc(profile, 16) != "RGB ") return std::nullopt;
  const std::uint32_t count = u32(profile, 128);
  struct Tag {
    std::uint32_t offset = 0, size = 0;
    bool found = false;
  };
  const std::string_view names[6] = {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
  Tag tags[6];
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 132 + static_cast<std::size_t>(i) * 12;
    // The count comes from the file, so the loop also stops where the profile ends. If a tag is
    // repeated, its first entry is used.
    if (at + 12 > profile.size()) break;
    for (int t = 0; t < 6; ++t) {
      if (!tags[t].found && fourcc(profile, at) == names[t]) {
        tags[t] = {u32(profile, at + 4), u32(profile, at + 8), true};
      }
    }
  }
  for (const auto& tag : tags) {
    if (!tag.found) return std::nullopt;
  }
  Transfer out{};
  Matrix3 p{};
  for (int column = 0; column < 3; ++column) {
    const std::size_t at = tags[column].offset;
    if (at > profile.size() || profile.size() - at < 20 || fourcc(profile, at) != "XYZ ") {
      return std::nullopt;
    }
    // Each colorant fills a column, so that the matrix times (r, g, b) is the sum of the colorants
    // weighted by the channels.
    for (int row = 0; row < 3; ++row) p[row][column] = s15f16(profile, at + 8 + 4 * row);
  }
  for (int c = 0; c < 3; ++c) {
    auto curve = readCurve(profile, tags[3 + c].offset);
    if (!curve) return std::nullopt;
    out.curves[c] = std::move(*curve);
  }
  // The right-hand factor acts first: device RGB to XYZ, then XYZ to linear sRGB.
  out.matrix = multiply(kXyzD50ToLinearSrgb, p);
  return out;
}

// Builds the matrix from the chromaticities of the primaries. Only primaries 9 and 12 and five
// transfer codes are accepted, and all five use srgbDecode as their curve; other codes yield no
// transform.
std::optional<Transfer> fromNclx(std::uint16_t primaries, std::uint16_t transfer) {
  struct Primaries {
    double rx, ry, gx, gy, bx, by;
  };
  Primaries chosen{};
  if (primaries == 9) {
    chosen = {0.708, 0.292, 0.17, 0.797, 0.131, 0.046};
  } else if (primaries == 12) {
    chosen = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06};
  } else {
    return std::nullopt;
  }
  if (transfer != 1 && transfer != 6 && transfer != 13 && transfer != 14 && transfer != 15) {
    return std::nullopt;
  }
  // XYZ of a chromaticity at Y = 1. For x = 0.68, y = 0.32 it is (2.125, 1, 0).
  const auto column = [](double x, double y) {
    return std::array<double, 3>{x / y, 1.0, (1.0 - x - y) / y};
  };
  const std::array<double, 3> cols[3] = {column(chosen.rx, chosen.ry), column(chosen.gx, chosen.gy),
                                         column(chosen.bx, chosen.by)};
  Matrix3 m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = cols[c][r];
  }
  // The inverse gives the scale of each primary at which the three columns add up to the white
  // point, so that RGB (1, 1, 1) maps to white. It must be taken before the loop, which rescales m
  // in place.
  const auto inv = inverse(m);
  if (!inv) return std::nullopt;
  const double white[3] = {0.95047, 1.0, 1.08883};
  for (int c = 0; c < 3; ++c) {
    const double s = (*inv)[c][0] * white[0] + (*inv)[c][1] * white[1] + (*inv)[c][2] * white[2];
    for (int r = 0; r < 3; ++r) m[r][c] *= s;
  }
  Transfer out{};
  out.matrix = multiply(kXyzToLinearSrgb, m);
  for (auto& curve : out.curves) curve = srgbDecode;
  return out;
}

}  // namespace

// Expects values from 0 to 1; 0.5 decodes to about 0.214. The linear piece near black meets the
// power piece at the threshold, and srgbEncode reverses both.
double srgbDecode(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double srgbEncode(double x) {
  return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

// Looks first for the colour property tied to the primary item. Failing that, it takes the first
// ICC profile in the property list, but not an unattached nclx record.
std::optional<ColourProperty> findColourProperty(Bytes file) {
  const auto top = children(file);
  const Box* meta = find(top, "meta");
  if (!meta || meta->body.size() < 4) return std::nullopt;
  // The body of meta starts with four bytes of version and flags, which have to be skipped before
  // its child boxes.
  const auto inMeta = children(meta->body.subspan(4));
  const Box* iprp = find(inMeta, "iprp");
  if (!iprp) return std::nullopt;
  const auto inIprp = children(iprp->body);
  const Box* ipco = find(inIprp, "ipco");
  if (!ipco) return std::nullopt;
  std::vector<std::optional<ColourProperty>> properties;
  // Boxes of other types are kept as empty slots, because associations refer to properties by
  // position in this list.
  for (const auto& box : children(ipco->body)) properties.push_back(readColr(box));

  if (const Box* pitm = find(inMeta, "pitm")) {
    const Bytes body = pitm->body;
    std::optional<std::uint32_t> primary;
    // Version 0 stores the item ID in 16 bits, later versions in 32. If the body is too short,
    // primary stays empty and the associations are not consulted.
    if (body.size() >= 6 && body[0] == 0) primary = u16(body, 4);
    if (body.size() >= 8 && body[0] != 0) primary = u32(body, 4);
    for (const auto& box : inIprp) {
      if (!primary || box.type != "ipma") continue;
      const Bytes b = box.body;
      if (b.size() < 8) continue;
      const int version = b[0];
      // The lowest flag bit selects two-byte associations instead of one-byte ones.
      const bool wide = b[3] & 1;
      const std::uint32_t entries = u32(b, 4);
      std::size_t at = 8;
      for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t idSize = version == 0 ? 2 : 4;
        if (b.size() - at < idSize + 1) break;
        const std::uint32_t item = version == 0 ? u16(b, at) : u32(b, at);
        at += idSize;
        const int count = b[at++];
        const std::size_t assocSize = wide ? 2 : 1;
        // Checking the whole run here lets the loop below read without further checks. A truncated
        // entry ends this box only.
        if ((b.size() - at) / assocSize < static_cast<std::size_t>(count)) break;
        std::vector<const ColourProperty*> associated;
        for (int k = 0; k < count; ++k) {
          // The top bit is a flag, not part of the index. Indexes start at 1 and 0 means no
          // property: 0x8003 in wide form is 3, which selects properties[2].
          const std::uint32_t index = wide ? (u16(b, at) & 0x7FFF) : (b[at] & 0x7F);
          at += assocSize;
          if (index != 0 && index <= properties.size() && properties[index - 1]) {
            associated.push_back(&*properties[index - 1]);
          }
        }
        // Entries for other items are still read in full, since only that moves at to the next
        // entry.
        if (item == *primary) {
          if (auto found = choose(associated)) return found;
        }
      }
    }
  }
  for (const auto& p : properties) {
    if (p && p->kind == ColourProperty::Kind::Icc) return p;
  }
  return std::nullopt;
}

// Samples the curves at all 256 byte values and rejects any matrix or curve that is not finite. It
// also returns nothing when both the matrix and the curves are near enough to sRGB that converting
// would hardly change the pixels.
std::optional<ColourTransform> transformFromProperty(const ColourProperty& property) {
  const auto transfer = property.kind == ColourProperty::Kind::Icc
                            ? fromIcc(property.icc)
                            : fromNclx(property.primaries, property.transfer);
  if (!transfer) return std::nullopt;
  ColourTransform t{};
  t.matrix = transfer->matrix;
  bool identity = true;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (!std::isfinite(t.matrix[r][c])) return std::nullopt;
      if (std::abs(t.matrix[r][c] - (r == c ? 1.0 : 0.0)) > 0.004) identity = false;
    }
  }
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      const double linear = transfer->curves[c](v / 255.0);
      // A curve of a malformed profile can give no number, or none a float holds.
      if (!(std::abs(linear) <= std::numeric_limits<float>::max())) return std::nullopt;
      t.decode[c][v] = static_cast<float>(linear);
      if (std::abs(t.decode[c][v] - srgbDecode(v / 255.0)) > 0.002) identity = false;
    }
  }
  if (identity) return std::nullopt;
  // Uses 4097 entries, so that 0 and 1 both fall exactly on an entry; apply indexes the table with
  // the same scale.
  for (int k = 0; k <= 4096; ++k) {
    t.encode[k] = static_cast<std::uint8_t>(std::floor(srgbEncode(k / 4096.0) * 255.0 + 0.5));
  }
  return t;
}

std::optional<ColourTransform> heifColorTransform(Bytes file) {
  const auto property = findColourProperty(file);
  if (!property) return std::nullopt;
  return transformFromProperty(*property);
}

// Converts in place and leaves alpha alone.
void ColourTransform::apply(std::uint8_t* rgba, std::size_t pixels) const {
  const auto index = [](double v) -> int {
    if (!(v > 0)) return 0;  // NaN too
    // Values outside 0 to 1 arise for colours that sRGB cannot show. They are clamped before the
    // cast, which would be undefined for a number too large for int; 0.5 gives index 2048.
    if (v >= 1) return 4096;
    return static_cast<int>(std::floor(v * 4096.0 + 0.5));
  };
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t* p = rgba + i * 4;
    // All three channels are read before the first is written, since each output row needs the
    // original values.
    const double r = decode[0][p[0]], g = decode[1][p[1]], b = decode[2][p[2]];
    for (int row = 0; row < 3; ++row) {
      const double v = matrix[row][0] * r + matrix[row][1] * g + matrix[row][2] * b;
      p[row] = encode[index(v)];
    }
  }
}

}  // namespace vorn::kernels
