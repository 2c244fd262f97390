/*
 * Turns RGBA pixels into a baseline JPEG stream, one row of 16 x 16 MCUs at a time. begin() resets
 * the state, derives the tables and writes the headers; encodeRows() then runs until it has
 * covered totalRows(), and finish() closes the stream. Each MCU becomes four luminance blocks and
 * one block per chroma plane, and each block goes through DCT, quantisation and Huffman coding
 * into one bit buffer. That buffer and the three DC predictors carry over from block to block, so
 * the coding order is fixed.
 */
#include "jpeg_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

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

// One Huffman table as the file stores it; writeHeaders() and buildCanonical() both work from it.
struct HuffSpec {
  // counts[n - 1] is the number of codes n bits long.
  std::array<std::uint8_t, 16> counts;
  // Ordered by code, shortest first. A DC symbol is a bit length; an AC symbol holds the zero run
  // in its high four bits and the bit length in its low four.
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

// Output k of a dct8() pass still carries the factor kAanScale[k]. begin() folds these factors
// into the divisors, which saves multiplications per block.
constexpr double kAanScale[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                 1.0, 0.785694958, 0.5411961,   0.275899379};

// Codes of one length count upwards, and a zero bit is appended on the step to the next length.
// For kDcLuminance, symbol 0 gets 00, symbols 1 to 5 get 010 to 110 and symbol 6 gets 1110.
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

using I32x4 = std::int32_t __attribute__((vector_size(16)));
using U32x4 = std::uint32_t __attribute__((vector_size(16)));

// Floating-point AAN forward DCT (the IJG float method) down eight rows of four columns.
inline void dct8(F32x4 (&d)[8]) {
  const F32x4 tmp0 = d[0] + d[7];
  const F32x4 tmp7 = d[0] - d[7];
  const F32x4 tmp1 = d[1] + d[6];
  const F32x4 tmp6 = d[1] - d[6];
  const F32x4 tmp2 = d[2] + d[5];
  const F32x4 tmp5 = d[2] - d[5];
  const F32x4 tmp3 = d[3] + d[4];
  const F32x4 tmp4 = d[3] - d[4];

  F32x4 tmp10 = tmp0 + tmp3;
  const F32x4 tmp13 = tmp0 - tmp3;
  F32x4 tmp11 = tmp1 + tmp2;
  F32x4 tmp12 = tmp1 - tmp2;
  d[0] = tmp10 + tmp11;
  d[4] = tmp10 - tmp11;
  const F32x4 z1 = (tmp12 + tmp13) * 0.707106781f;
  d[2] = tmp13 + z1;
  d[6] = tmp13 - z1;

  tmp10 = tmp4 + tmp5;
  tmp11 = tmp5 + tmp6;
  tmp12 = tmp6 + tmp7;
  const F32x4 z5 = (tmp10 - tmp12) * 0.382683433f;
  const F32x4 z2 = 0.5411961f * tmp10 + z5;
  const F32x4 z4 = 1.306562965f * tmp12 + z5;
  const F32x4 z3 = tmp11 * 0.707106781f;
  const F32x4 z11 = tmp7 + z3;
  const F32x4 z13 = tmp7 - z3;
  d[5] = z13 + z2;
  d[3] = z13 - z2;
  d[1] = z11 + z4;
  d[7] = z11 - z4;
}

// Interleaves the rows in pairs, then joins the halves, so that out[i] holds lane i of in[0] to
// in[3].
inline void transpose4(const F32x4* in, F32x4* out) {
  const F32x4 t0 = __builtin_shufflevector(in[0], in[1], 0, 4, 1, 5);
  const F32x4 t1 = __builtin_shufflevector(in[0], in[1], 2, 6, 3, 7);
  const F32x4 t2 = __builtin_shufflevector(in[2], in[3], 0, 4, 1, 5);
  const F32x4 t3 = __builtin_shufflevector(in[2], in[3], 2, 6, 3, 7);
  out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  out[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  out[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  out[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The DCT ends transposed: position s holds natural coefficient (s % 8) * 8 + s / 8.
constexpr int naturalOf(int s) { return (s % 8) * 8 + s / 8; }

// Composes the transposition with the zig-zag order: slot 1 is natural coefficient 8, which goes
// to zig-zag position 2.
const std::array<std::uint8_t, 64> kZigZagOfSlot = [] {
  std::array<std::uint8_t, 64> out{};
  for (int s = 0; s < 64; ++s) out[s] = kZigZag[naturalOf(s)];
  return out;
}();

// Bits needed for the magnitude: 5 and -5 both give 3. Zero is handled apart because
// __builtin_clz(0) is undefined.
int bitLength(int value) {
  const auto magnitude = static_cast<unsigned>(value < 0 ? -value : value);
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

}  // namespace

int jpegQualityPercent(double quality) {
  const double rounded = std::floor(quality * 100.0 + 0.5);
  return static_cast<int>(std::clamp(rounded, 1.0, 100.0));
}

// Percent must be at least 1. The scale is itself a percentage: 25 gives 200 and turns 16 into 32,
// while 75 gives 50 and turns 16 into 8.
QuantTable scaledQuantTable(const QuantTable& base, int percent) {
  const int scale = percent < 50 ? 5000 / percent : 200 - 2 * percent;
  QuantTable out{};
  for (int i = 0; i < 64; ++i) {
    // At 100 percent the scale is 0 and the lower bound makes each entry 1; a zero would break the
    // reciprocals in begin(). The upper bound keeps entries within one byte.
    out[i] = static_cast<std::uint8_t>(std::clamp((base[i] * scale + 50) / 100, 1, 255));
  }
  return out;
}

bool JpegEncoder::begin(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                        double quality) {
  // The frame header stores each side in 16 bits. A refused size leaves the encoder's state as it
  // was.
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
  for (int s = 0; s < 64; ++s) {
    const int n = naturalOf(s);
    // The DCT's results are too large by 8 x both scale factors. A block of 64 samples of 100
    // leaves 6400 in slot 0; with a quantiser of 16 that is 6400 / (16 x 8) = 50.
    const double f = kAanScale[n / 8] * kAanScale[n % 8] * 8.0;
    lumDiv_[s / 4][s % 4] = static_cast<float>(1.0 / (lumQ_[n] * f));
    chromDiv_[s / 4][s % 4] = static_cast<float>(1.0 / (chromQ_[n] * f));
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
  // Component 1 has 2 x 2 sampling and quantiser table 0; the other two have 1 x 1 and share table
  // 1. This must agree with the block order in encodeMcu().
  const std::uint8_t components[] = {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  out_.insert(out_.end(), std::begin(components), std::end(components));
  putByte(0xFF);
  putByte(0xC4);
  // 2 for the length itself, 4 x 17 for ids and counts, and 2 x (12 + 162) symbols.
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

// The work can be split over several calls without changing the output, because the predictors and
// leftover bits live in members. Once all rows are done, a further call codes nothing.
std::uint32_t JpegEncoder::encodeRows(std::uint32_t count) {
  const std::uint32_t mcuCols = (width_ + 15) / 16;
  const std::uint32_t end = std::min(mcuRows_, rowsDone_ + count);
  for (; rowsDone_ < end; ++rowsDone_) {
    for (std::uint32_t mx = 0; mx < mcuCols; ++mx) encodeMcu(mx, rowsDone_);
  }
  return rowsDone_;
}

void JpegEncoder::encodeMcu(std::uint32_t mx, std::uint32_t my) {
  const std::uint32_t x0 = mx * 16;
  for (int py = 0; py < 16; ++py) {
    const std::uint32_t sy = std::min(my * 16 + py, height_ - 1);
    const std::uint8_t* row = rgba_ + static_cast<std::size_t>(sy) * width_ * 4;
    for (int group = 0; group < 4; ++group) {
      const std::uint32_t gx = x0 + group * 4;
      U32x4 words;
      if (gx + 3 < width_) {
        std::memcpy(&words, row + static_cast<std::size_t>(gx) * 4, 16);
      } else {
        // The right edge repeats its last pixel.
        std::uint8_t edge[16];
        for (std::uint32_t k = 0; k < 4; ++k) {
          std::memcpy(edge + 4 * k,
                      row + static_cast<std::size_t>(std::min(gx + k, width_ - 1)) * 4, 4);
        }
        std::memcpy(&words, edge, 16);
      }
      // Red is the lowest byte of each word, which relies on little-endian lanes.
      F32x4 r = __builtin_convertvector(words & 0xFFu, F32x4);
      F32x4 g = __builtin_convertvector((words >> 8) & 0xFFu, F32x4);
      F32x4 b = __builtin_convertvector((words >> 16) & 0xFFu, F32x4);
      const U32x4 alpha = words >> 24;
      // The AND is 255 only if all four alphas are 255, so opaque groups skip the blend.
      if ((alpha[0] & alpha[1] & alpha[2] & alpha[3]) != 255) {
        // Transparent pixels are shown over white.
        const F32x4 a = __builtin_convertvector(alpha, F32x4) * (1.0f / 255.0f);
        const F32x4 white = 255.0f * (1.0f - a);
        r = r * a + white;
        g = g * a + white;
        b = b * a + white;
      }
      const int i = py * 4 + group;
      // Taking 128 from luminance centres it on zero for the DCT. Chroma's usual offset of 128
      // would cancel against the same shift, so neither appears.
      y_[i] = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
      cb_[i] = -0.168736f * r - 0.331264f * g + 0.5f * b;
      cr_[i] = 0.5f * r - 0.418688f * g - 0.081312f * b;
    }
  }
  F32x4 left[8], right[8];
  // Blocks go left to right, then down, as the 2 x 2 sampling requires; all four share one DC
  // predictor.
  for (int by = 0; by < 2; ++by) {
    for (int bx = 0; bx < 2; ++bx) {
      for (int r = 0; r < 8; ++r) {
        left[r] = y_[(by * 8 + r) * 4 + bx * 2];
        right[r] = y_[(by * 8 + r) * 4 + bx * 2 + 1];
      }
      encodeBlock(left, right, lumDiv_, dcY_, dcLum_, acLum_);
    }
  }
  for (int plane = 0; plane < 2; ++plane) {
    const F32x4* src = plane == 0 ? cb_ : cr_;
    for (int r = 0; r < 8; ++r) {
      const F32x4* top = src + 2 * r * 4;
      const F32x4* bottom = top + 4;
      F32x4 sums[4];
      for (int k = 0; k < 4; ++k) sums[k] = top[k] + bottom[k];
      // Adds horizontal neighbours of the row sums, so each chroma sample is the mean of 2 x 2
      // pixels: 10, 20, 30 and 40 give 25.
      left[r] = (__builtin_shufflevector(sums[0], sums[1], 0, 2, 4, 6) +
                 __builtin_shufflevector(sums[0], sums[1], 1, 3, 5, 7)) *
                0.25f;
      right[r] = (__builtin_shufflevector(sums[2], sums[3], 0, 2, 4, 6) +
                  __builtin_shufflevector(sums[2], sums[3], 1, 3, 5, 7)) *
                 0.25f;
    }
    encodeBlock(left, right, chromDiv_, plane == 0 ? dcCb_ : dcCr_, dcChrom_, acChrom_);
  }
}

void JpegEncoder::encodeBlock(F32x4 (&left)[8], F32x4 (&right)[8], const F32x4* divisors,
                              int& previousDc, const HuffTable& dc, const HuffTable& ac) {
  // Down the columns, transpose, down the columns again: the rows' pass on the transposed block.
  dct8(left);
  dct8(right);
  F32x4 a[8], b[8];
  // a collects rows 0 to 3 and b rows 4 to 7, so a[r] and b[r] become the two halves of column r.
  // Hence the slot order of naturalOf().
  transpose4(left, a);
  transpose4(right, a + 4);
  transpose4(left + 4, b);
  transpose4(right + 4, b + 4);
  dct8(a);
  dct8(b);
  // Quantised, halves away from zero, into zig-zag order.
  int zz[64];
  std::uint64_t nonzero = 0;  // bit i: zig-zag coefficient i is not zero
  for (int r = 0; r < 8; ++r) {
    for (int half = 0; half < 2; ++half) {
      const int slot = r * 8 + half * 4;
      const F32x4 q = (half == 0 ? a[r] : b[r]) * divisors[slot / 4];
      const U32x4 sign = std::bit_cast<U32x4>(q) & 0x80000000u;
      const F32x4 half05 = std::bit_cast<F32x4>(sign | 0x3F000000u);  // 0.5 with q's sign
      // The conversion truncates towards zero, so the signed half turns 2.5 into 3 and -2.5 into
      // -3.
      const I32x4 whole = __builtin_convertvector(q + half05, I32x4);
      for (int k = 0; k < 4; ++k) {
        const int at = kZigZagOfSlot[slot + k];
        zz[at] = whole[k];
        nonzero |= std::uint64_t{whole[k] != 0} << at;
      }
    }
  }

  // One write per symbol: its code followed by the value's bits (at most 16 + 11 bits).
  const auto putValue = [this](const HuffTable& table, int symbol, int value, int category) {
    // Negative values are stored as value + 2^category - 1: -5 in category 3 becomes 2, bits 010,
    // while 5 stays 101. A zero difference has category 0 and adds no bits.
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

  // The AC coefficients that are not zero, in order, with the zeros before each as its run.
  nonzero &= ~std::uint64_t{1};
  int previous = 0;
  while (nonzero != 0) {
    const int i = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int run = i - previous - 1;
    // The run field has four bits, so each full 16 zeros take the symbol 0xF0. With 19 zeros
    // before a value of category 2, that is one 0xF0 and then 3 x 16 + 2 = 0x32.
    while (run >= 16) {
      putBits(ac[0xF0].code, ac[0xF0].length);
      run -= 16;
    }
    const int category = bitLength(zz[i]);
    putValue(ac, run * 16 + category, zz[i], category);
    previous = i;
  }
  // End of block stands for the remaining zeros; after a nonzero coefficient 63 there are none,
  // and the symbol must be left out.
  if (previous != 63) putBits(ac[0x00].code, ac[0x00].length);
}

// Bits gather in a 64-bit buffer and leave four bytes at a time; bits above bitCount_ are
// stale and never written. `bits` holds no more than `count` bits (at most 27).
void JpegEncoder::putBits(std::uint32_t bits, int count) {
  // At most 31 bits are waiting here, so 31 + 27 = 58 still fit the buffer.
  bitBuffer_ = (bitBuffer_ << count) | bits;
  bitCount_ += count;
  if (bitCount_ >= 32) flushBytes();
}

void JpegEncoder::flushBytes() {
  while (bitCount_ >= 8) {
    const auto byte = static_cast<std::uint8_t>(bitBuffer_ >> (bitCount_ - 8));
    putByte(byte);
    // A 0xFF in coded data would read as the start of a marker, so a zero byte follows it.
    if (byte == 0xFF) putByte(0x00);
    bitCount_ -= 8;
  }
}

// encodeRows() must have reached totalRows() first, because the header already gives the full
// height. The buffer is moved out, so the next picture starts with begin().
std::vector<std::uint8_t> JpegEncoder::finish() {
  flushBytes();
  // Fills the last byte with ones: 3 pending bits get 5 more. That makes 8, below the 32 at which
  // putBits() flushes, hence the second flushBytes().
  if (bitCount_ > 0) putBits((1u << (8 - bitCount_)) - 1, 8 - bitCount_);
  flushBytes();
  putByte(0xFF);
  putByte(0xD9);
  return std::move(out_);
}

}  // namespace vorn::kernels
