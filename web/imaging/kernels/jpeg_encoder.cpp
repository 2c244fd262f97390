#include "jpeg_encoder.h"

#include <algorithm>
#include <cmath>

namespace vorn::kernels {

const std::array<std::uint8_t, 64> kZigZag = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

const QuantTable kBaseLuminance = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                   58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                   22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                   77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                   103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};

const QuantTable kBaseChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

namespace {

struct HuffSpec {
  std::array<std::uint8_t, 16> counts;
  std::vector<std::uint8_t> symbols;
};

const HuffSpec kDcLuminance = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                               {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const HuffSpec kDcChrominance = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const HuffSpec kAcLuminance = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
     0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
     0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
     0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
     0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
const HuffSpec kAcChrominance = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
     0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
     0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
     0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
     0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

constexpr double kAanScale[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                 1.0, 0.785694958, 0.5411961,   0.275899379};

template <typename Table>
void buildCanonical(const HuffSpec& spec, Table& table) {
  std::uint16_t code = 0;
  std::size_t k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < spec.counts[length - 1]; ++i) {
      auto& entry = table[spec.symbols[k++]];
      entry.code = code++;
      entry.length = static_cast<std::uint8_t>(length);
    }
    code = static_cast<std::uint16_t>(code << 1);
  }
}

// Floating-point AAN forward DCT (the IJG float method), in place on 8 values with a stride.
inline void dct8(double* d, int stride) {
  const double tmp0 = d[0] + d[7 * stride];
  const double tmp7 = d[0] - d[7 * stride];
  const double tmp1 = d[stride] + d[6 * stride];
  const double tmp6 = d[stride] - d[6 * stride];
  const double tmp2 = d[2 * stride] + d[5 * stride];
  const double tmp5 = d[2 * stride] - d[5 * stride];
  const double tmp3 = d[3 * stride] + d[4 * stride];
  const double tmp4 = d[3 * stride] - d[4 * stride];

  double tmp10 = tmp0 + tmp3;
  const double tmp13 = tmp0 - tmp3;
  double tmp11 = tmp1 + tmp2;
  double tmp12 = tmp1 - tmp2;
  d[0] = tmp10 + tmp11;
  d[4 * stride] = tmp10 - tmp11;
  const double z1 = (tmp12 + tmp13) * 0.707106781;
  d[2 * stride] = tmp13 + z1;
  d[6 * stride] = tmp13 - z1;

  tmp10 = tmp4 + tmp5;
  tmp11 = tmp5 + tmp6;
  tmp12 = tmp6 + tmp7;
  const double z5 = (tmp10 - tmp12) * 0.382683433;
  const double z2 = 0.5411961 * tmp10 + z5;
  const double z4 = 1.306562965 * tmp12 + z5;
  const double z3 = tmp11 * 0.707106781;
  const double z11 = tmp7 + z3;
  const double z13 = tmp7 - z3;
  d[5 * stride] = z13 + z2;
  d[3 * stride] = z13 - z2;
  d[stride] = z11 + z4;
  d[7 * stride] = z11 - z4;
}

int bitLength(int value) {
  const auto magnitude = static_cast<unsigned>(value < 0 ? -value : value);
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// Nearest integer, halves away from zero; exact, without a library call in WebAssembly.
inline int roundHalfAway(double v) {
  const double whole = std::trunc(v);
  const double rest = v - whole;
  if (rest >= 0.5) return static_cast<int>(whole) + 1;
  if (rest <= -0.5) return static_cast<int>(whole) - 1;
  return static_cast<int>(whole);
}

}  // namespace

int jpegQualityPercent(double quality) {
  const double rounded = std::floor(quality * 100.0 + 0.5);
  return static_cast<int>(std::clamp(rounded, 1.0, 100.0));
}

QuantTable scaledQuantTable(const QuantTable& base, int percent) {
  const int scale = percent < 50 ? 5000 / percent : 200 - 2 * percent;
  QuantTable out{};
  for (int i = 0; i < 64; ++i) {
    out[i] = static_cast<std::uint8_t>(std::clamp((base[i] * scale + 50) / 100, 1, 255));
  }
  return out;
}

bool JpegEncoder::begin(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                        double quality) {
  if (width < 1 || width > 65535 || height < 1 || height > 65535) return false;
  rgba_ = rgba;
  width_ = width;
  height_ = height;
  mcuRows_ = (height + 15) / 16;
  rowsDone_ = 0;
  dcY_ = dcCb_ = dcCr_ = 0;
  bitBuffer_ = 0;
  bitCount_ = 0;
  const int percent = jpegQualityPercent(quality);
  lumQ_ = scaledQuantTable(kBaseLuminance, percent);
  chromQ_ = scaledQuantTable(kBaseChrominance, percent);
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      const double f = kAanScale[u] * kAanScale[v] * 8.0;
      lumDiv_[u * 8 + v] = 1.0 / (lumQ_[u * 8 + v] * f);
      chromDiv_[u * 8 + v] = 1.0 / (chromQ_[u * 8 + v] * f);
    }
  }
  buildCanonical(kDcLuminance, dcLum_);
  buildCanonical(kAcLuminance, acLum_);
  buildCanonical(kDcChrominance, dcChrom_);
  buildCanonical(kAcChrominance, acChrom_);
  out_.clear();
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  out_.reserve(std::max<std::size_t>(1024, (pixels + 3) / 4));
  writeHeaders();
  return true;
}

void JpegEncoder::writeHeaders() {
  auto u16 = [this](unsigned v) {
    putByte(static_cast<std::uint8_t>(v >> 8));
    putByte(static_cast<std::uint8_t>(v & 0xff));
  };
  const std::uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',
                               0,    1,    1,    0,    0, 1,  0,   1,   0,   0};
  out_.insert(out_.end(), std::begin(head), std::end(head));
  putByte(0xFF);
  putByte(0xDB);
  u16(132);
  for (int t = 0; t < 2; ++t) {
    const QuantTable& table = t == 0 ? lumQ_ : chromQ_;
    putByte(static_cast<std::uint8_t>(t));
    std::array<std::uint8_t, 64> zz{};
    for (int i = 0; i < 64; ++i) zz[kZigZag[i]] = table[i];
    out_.insert(out_.end(), zz.begin(), zz.end());
  }
  const std::uint8_t sof[] = {0xFF, 0xC0, 0, 17, 8};
  out_.insert(out_.end(), std::begin(sof), std::end(sof));
  u16(height_);
  u16(width_);
  const std::uint8_t components[] = {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  out_.insert(out_.end(), std::begin(components), std::end(components));
  putByte(0xFF);
  putByte(0xC4);
  u16(418);
  const std::pair<std::uint8_t, const HuffSpec*> tables[] = {{0x00, &kDcLuminance},
                                                             {0x10, &kAcLuminance},
                                                             {0x01, &kDcChrominance},
                                                             {0x11, &kAcChrominance}};
  for (const auto& [id, spec] : tables) {
    putByte(id);
    out_.insert(out_.end(), spec->counts.begin(), spec->counts.end());
    out_.insert(out_.end(), spec->symbols.begin(), spec->symbols.end());
  }
  const std::uint8_t sos[] = {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  out_.insert(out_.end(), std::begin(sos), std::end(sos));
}

std::uint32_t JpegEncoder::encodeRows(std::uint32_t count) {
  const std::uint32_t mcuCols = (width_ + 15) / 16;
  const std::uint32_t end = std::min(mcuRows_, rowsDone_ + count);
  for (; rowsDone_ < end; ++rowsDone_) {
    for (std::uint32_t mx = 0; mx < mcuCols; ++mx) encodeMcu(mx, rowsDone_);
  }
  return rowsDone_;
}

void JpegEncoder::encodeMcu(std::uint32_t mx, std::uint32_t my) {
  for (int py = 0; py < 16; ++py) {
    const std::uint32_t sy = std::min(my * 16 + py, height_ - 1);
    const std::uint8_t* row = rgba_ + static_cast<std::size_t>(sy) * width_ * 4;
    for (int px = 0; px < 16; ++px) {
      const std::uint32_t sx = std::min(mx * 16 + px, width_ - 1);
      const std::uint8_t* p = row + static_cast<std::size_t>(sx) * 4;
      double r = p[0], g = p[1], b = p[2];
      if (p[3] != 255) {
        const double a = p[3] / 255.0;
        r = r * a + 255.0 * (1.0 - a);
        g = g * a + 255.0 * (1.0 - a);
        b = b * a + 255.0 * (1.0 - a);
      }
      const int i = py * 16 + px;
      y_[i] = 0.299 * r + 0.587 * g + 0.114 * b - 128.0;
      cb_[i] = -0.168736 * r - 0.331264 * g + 0.5 * b;
      cr_[i] = 0.5 * r - 0.418688 * g - 0.081312 * b;
    }
  }
  double block[64];
  for (int by = 0; by < 2; ++by) {
    for (int bx = 0; bx < 2; ++bx) {
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) block[r * 8 + c] = y_[(by * 8 + r) * 16 + bx * 8 + c];
      }
      encodeBlock(block, lumDiv_.data(), dcY_, dcLum_, acLum_);
    }
  }
  for (int plane = 0; plane < 2; ++plane) {
    const auto& src = plane == 0 ? cb_ : cr_;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        const int i = (2 * r) * 16 + 2 * c;
        block[r * 8 + c] = (src[i] + src[i + 1] + src[i + 16] + src[i + 17]) / 4.0;
      }
    }
    encodeBlock(block, chromDiv_.data(), plane == 0 ? dcCb_ : dcCr_, dcChrom_, acChrom_);
  }
}

void JpegEncoder::encodeBlock(const double* input, const double* divisors, int& previousDc,
                              const HuffTable& dc, const HuffTable& ac) {
  double d[64];
  std::copy(input, input + 64, d);
  for (int r = 0; r < 8; ++r) dct8(d + r * 8, 1);
  for (int c = 0; c < 8; ++c) dct8(d + c, 8);
  int zz[64];
  for (int i = 0; i < 64; ++i) zz[kZigZag[i]] = roundHalfAway(d[i] * divisors[i]);

  // One write per symbol: its code followed by the value's bits (at most 16 + 11 bits).
  const auto putValue = [this](const HuffTable& table, int symbol, int value, int category) {
    const int bits = value > 0 ? value : value + (1 << category) - 1;
    const std::uint32_t mask = (1u << category) - 1;
    putBits(
        (std::uint32_t{table[symbol].code} << category) | (static_cast<std::uint32_t>(bits) & mask),
        table[symbol].length + category);
  };
  const int diff = zz[0] - previousDc;
  previousDc = zz[0];
  const int dcCategory = bitLength(diff);
  putValue(dc, dcCategory, diff, dcCategory);

  int last = 63;
  while (last > 0 && zz[last] == 0) --last;
  if (last == 0) {
    putBits(ac[0x00].code, ac[0x00].length);
    return;
  }
  int run = 0;
  for (int i = 1; i <= last; ++i) {
    if (zz[i] == 0) {
      ++run;
      continue;
    }
    while (run >= 16) {
      putBits(ac[0xF0].code, ac[0xF0].length);
      run -= 16;
    }
    const int category = bitLength(zz[i]);
    putValue(ac, run * 16 + category, zz[i], category);
    run = 0;
  }
  if (last != 63) putBits(ac[0x00].code, ac[0x00].length);
}

void JpegEncoder::putBits(std::uint32_t bits, int count) {
  bitBuffer_ = (bitBuffer_ << count) | (bits & ((std::uint64_t{1} << count) - 1));
  bitCount_ += count;
  while (bitCount_ >= 8) {
    const auto byte = static_cast<std::uint8_t>(bitBuffer_ >> (bitCount_ - 8));
    putByte(byte);
    if (byte == 0xFF) putByte(0x00);
    bitCount_ -= 8;
  }
  bitBuffer_ &= (std::uint64_t{1} << bitCount_) - 1;
}

std::vector<std::uint8_t> JpegEncoder::finish() {
  if (bitCount_ > 0) putBits((1u << (8 - bitCount_)) - 1, 8 - bitCount_);
  putByte(0xFF);
  putByte(0xD9);
  return std::move(out_);
}

}  // namespace vorn::kernels
