#include "resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#ifndef __wasm_simd128__
#include <emmintrin.h>
#endif

namespace vorn::kernels {

namespace {

using i16x8 = std::int16_t __attribute__((vector_size(16)));
using u16x8 = std::uint16_t __attribute__((vector_size(16)));
using i32x4 = std::int32_t __attribute__((vector_size(16)));
using u8x16 = std::uint8_t __attribute__((vector_size(16)));
using u16x4 = std::uint16_t __attribute__((vector_size(8)));

// Lane pairs multiplied and added: (a0 b0 + a1 b1, a2 b2 + a3 b3, ...).
inline i32x4 dot(i16x8 a, i16x8 b) {
#ifdef __wasm_simd128__
  return __builtin_wasm_dot_s_i32x4_i16x8(a, b);
#else
  return reinterpret_cast<i32x4>(
      _mm_madd_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
#endif
}

// Two RGBA pixels (bytes 0..7, or 8..15) as 16-bit lanes r0 r1 g0 g1 b0 b1 a0 a1.
inline i16x8 pairLanes(u8x16 bytes) {
  const u8x16 zero{};
  return reinterpret_cast<i16x8>(
      __builtin_shufflevector(bytes, zero, 0, 16, 4, 16, 1, 16, 5, 16, 2, 16, 6, 16, 3, 16, 7, 16));
}
inline i16x8 pairLanesHigh(u8x16 bytes) {
  const u8x16 zero{};
  return reinterpret_cast<i16x8>(__builtin_shufflevector(bytes, zero, 8, 16, 12, 16, 9, 16, 13, 16,
                                                         10, 16, 14, 16, 11, 16, 15, 16));
}

double mks2013(double x) {
  if (x < 0) x = -x;
  if (x >= 2.5) return 0;
  if (x >= 1.5) return -0.125 * (x - 2.5) * (x - 2.5);
  if (x >= 0.5) return 0.25 * (4 * x * x - 11 * x + 7);
  return 1.0625 - 1.75 * x * x;
}

// Rounding as the filter tables were made: halves up, then kept in 16 bits.
inline std::int16_t fixed(double v) {
  const double r = std::floor(16383 * v + 0.5);
  if (!std::isfinite(r)) return 0;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int64_t>(r)));
}

inline std::int32_t clampByte(std::int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

std::vector<std::int16_t> mks2013Filters(std::uint32_t from, std::uint32_t to) {
  const double scale = static_cast<double>(to) / from;
  const double step = 1 / scale, stretch = std::min(1.0, scale), window = 2.5 / stretch;
  std::vector<std::int16_t> table;
  std::vector<float> weights;
  std::vector<std::int16_t> taps;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * step;
    const auto first = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - window)));
    const auto last = static_cast<std::int64_t>(
        std::min(static_cast<double>(from) - 1, std::ceil(centre + window)));
    const std::size_t count = static_cast<std::size_t>(std::max<std::int64_t>(0, last - first + 1));
    weights.assign(count, 0);
    taps.assign(count, 0);
    double sum = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const double w = mks2013(
          (static_cast<double>(first + static_cast<std::int64_t>(k)) + 0.5 - centre) * stretch);
      sum += w;
      weights[k] = static_cast<float>(w);
    }
    double total = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const double y = weights[k] / sum;
      total += y;
      taps[k] = fixed(y);
    }
    // The rounding error goes to the tap at index to / 2, when the filter has one there.
    if (to / 2 < count) {
      taps[to / 2] =
          static_cast<std::int16_t>(static_cast<std::uint16_t>(taps[to / 2] + fixed(1 - total)));
    }
    std::size_t lead = 0;
    while (lead < count && taps[lead] == 0) ++lead;
    if (lead == count) {
      table.insert(table.end(), {0, 0});
      continue;
    }
    std::size_t end = count - 1;
    while (end > 0 && taps[end] == 0) --end;
    table.push_back(static_cast<std::int16_t>(first + static_cast<std::int64_t>(lead)));
    table.push_back(static_cast<std::int16_t>(end - lead + 1));
    table.insert(table.end(), taps.begin() + static_cast<std::ptrdiff_t>(lead),
                 taps.begin() + static_cast<std::ptrdiff_t>(end + 1));
  }
  return table;
}

RowSpan sourceRowsFor(std::uint32_t height, std::uint32_t outHeight, std::uint32_t firstOut,
                      std::uint32_t endOut) {
  const auto table = mks2013Filters(height, outHeight);
  RowSpan span{height, 0};
  std::size_t at = 0;
  for (std::uint32_t y = 0; y < outHeight && y < endOut; ++y) {
    const auto start = static_cast<std::uint16_t>(table[at]);
    const auto taps = static_cast<std::uint16_t>(table[at + 1]);
    if (y >= firstOut && taps > 0) {
      span.first = std::min<std::uint32_t>(span.first, start);
      span.end = std::max<std::uint32_t>(span.end, start + taps);
    }
    at += 2 + taps;
  }
  if (span.end <= span.first) return {0, 0};
  return span;
}

Resizer::Resizer(std::uint32_t width, std::uint32_t height, std::uint32_t outWidth,
                 std::uint32_t outHeight, bool opaque, std::uint32_t maxBand, std::uint8_t* out,
                 std::uint32_t firstOut, std::uint32_t endOut)
    : width_(width),
      height_(height),
      outWidth_(outWidth),
      firstOut_(std::min(firstOut, outHeight)),
      endOut_(std::clamp(endOut, firstOut_, outHeight)),
      opaque_(opaque),
      out_(out),
      rows_(mks2013Filters(height, outHeight)) {
  // Positions are 16-bit in the tables: sides up to 32767, far more than a surface holds.
  const auto horizontal = mks2013Filters(width, outWidth);
  std::size_t at = 0;
  for (std::uint32_t x = 0; x < outWidth; ++x) {
    const auto start = static_cast<std::uint16_t>(horizontal[at]);
    const auto taps = static_cast<std::uint16_t>(horizontal[at + 1]);
    // Filters start on an even pixel, one tap of 0 before those that would not.
    const std::uint32_t lead = start % 2;
    columns_.push_back({start - lead, taps + lead, 0, lead});
    pairsPerColumn_ = std::max(pairsPerColumn_, (taps + lead + 1) / 2);
    at += 2 + taps;
  }
  // Every column gets as many pairs of taps as the longest, those past its own filter 0: the
  // loop over them is then the same for all columns.
  at = 0;
  for (Column& column : columns_) {
    const auto taps = static_cast<std::uint16_t>(horizontal[at + 1]);
    const auto tap = [&](std::uint32_t k) -> std::int16_t {
      return k >= column.lead && k < taps + column.lead ? horizontal[at + 2 + k - column.lead] : 0;
    };
    column.pairs = pairTaps_.size();
    for (std::uint32_t k = 0; k < 2 * pairsPerColumn_; k += 2) {
      const std::int16_t a = tap(k), b = tap(k + 1);
      pairTaps_.push_back(i16x8{a, b, a, b, a, b, a, b});
    }
    at += 2 + taps;
  }
  std::uint32_t longest = 0;
  at = 0;
  for (std::uint32_t y = 0; y < outHeight; ++y) {
    rowAt_.push_back(at);
    longest = std::max<std::uint32_t>(longest, static_cast<std::uint16_t>(rows_[at + 1]));
    at += 2 + static_cast<std::uint16_t>(rows_[at + 1]);
  }
  ringRows_ = std::min(height, longest + maxBand);
  // Zeros past the row's end, for the filters' padding.
  pairs_.resize(width / 2 + 1 + pairsPerColumn_);
  ring_.assign(static_cast<std::size_t>(ringRows_) * outWidth * 4, 0);
  received_ = sourceRowsFor(height, outHeight, firstOut_, endOut_).first;
  written_ = firstOut_;
}

void Resizer::horizontal(const std::uint8_t* row, std::uint16_t* out) {
  if (opaque_) {
    // The row once as pairs of pixels in 16-bit lanes, r0 r1 g0 g1 b0 b1 a0 a1, from each even
    // pixel (filters start on one): a filter's taps then go two at a time, one multiply-add of a
    // whole vector each. Past the row's end the lanes are 0.
    std::size_t i = 0;
    for (; i + 4 <= width_; i += 4) {
      u8x16 bytes;
      std::memcpy(&bytes, row + i * 4, 16);
      pairs_[i / 2] = pairLanes(bytes);
      pairs_[i / 2 + 1] = pairLanesHigh(bytes);
    }
    for (; i < width_; i += 2) {
      u8x16 bytes{};
      std::memcpy(&bytes, row + i * 4, i + 1 < width_ ? 8 : 4);
      pairs_[i / 2] = pairLanes(bytes);
    }
    // The common lengths unrolled.
    switch (pairsPerColumn_) {
      case 1:
        return filterPairs<1>(out);
      case 2:
        return filterPairs<2>(out);
      case 3:
        return filterPairs<3>(out);
      case 4:
        return filterPairs<4>(out);
      case 5:
        return filterPairs<5>(out);
      case 6:
        return filterPairs<6>(out);
      case 7:
        return filterPairs<7>(out);
      case 8:
        return filterPairs<8>(out);
      case 9:
        return filterPairs<9>(out);
      case 10:
        return filterPairs<10>(out);
      default:
        return filterPairs<0>(out);
    }
  }
  // Premultiplied by alpha; the colour sums are brought back to the 8-bit scale truncated.
  for (const Column& column : columns_) {
    const std::uint8_t* p = row + static_cast<std::size_t>(column.start) * 4;
    const i16x8* pair = pairTaps_.data() + column.pairs;
    std::int32_t r = 0, g = 0, b = 0, a = 0;
    for (std::uint32_t k = 0; k < column.taps; ++k, p += 4) {
      const std::int32_t c = pair[k / 2][k % 2], alpha = p[3];
      a += c * alpha;
      b += c * p[2] * alpha;
      g += c * p[1] * alpha;
      r += c * p[0] * alpha;
    }
    const std::int32_t sums[4] = {r / 255, g / 255, b / 255, a};
    for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint16_t>(std::max(0, sums[c] >> 7));
    out += 4;
  }
}

template <std::uint32_t kPairs>
void Resizer::filterPairs(std::uint16_t* out) const {
  const std::uint32_t count = kPairs > 0 ? kPairs : pairsPerColumn_;
  const i16x8* taps = pairTaps_.data();
  for (const Column& column : columns_) {
    const i16x8* p = pairs_.data() + column.start / 2;
    i32x4 sum{0, 0, 0, 0};
    for (std::uint32_t k = 0; k < count; ++k) sum += dot(p[k], taps[k]);
    taps += count;
    sum >>= 7;
    sum &= ~(sum < 0);
    const auto lanes = __builtin_convertvector(sum, u16x4);
    std::memcpy(out, &lanes, sizeof lanes);
    out += 4;
  }
}

void Resizer::finishOpaquePair(Sums low, Sums high, std::uint8_t* o) {
  const i32x4 half{8192, 8192, 8192, 8192}, top{255, 255, 255, 255};
  i32x4 a = ((low >> 7) + half) >> 14, b = ((high >> 7) + half) >> 14;
  a &= ~(a < 0), b &= ~(b < 0);
  a = (a & ~(a > top)) | (top & (a > top)), b = (b & ~(b > top)) | (top & (b > top));
  const auto bytes = __builtin_convertvector(__builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7),
                                             std::uint8_t __attribute__((vector_size(8))));
  std::memcpy(o, &bytes, 8);
  o[3] = o[7] = 255;
}

void Resizer::finishPixel(Sums sum, std::uint8_t* o) const {
  const i32x4 s = sum >> 7;
  if (opaque_) {
    for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(clampByte((s[c] + 8192) >> 14));
    o[3] = 255;
    return;
  }
  const std::int32_t alpha = clampByte((s[3] + 8192) >> 14);
  for (int c = 0; c < 3; ++c) {
    const std::int32_t v =
        alpha > 0 ? static_cast<std::int32_t>(static_cast<std::int64_t>(255) * s[c] / alpha) : s[c];
    o[c] = static_cast<std::uint8_t>(clampByte((v + 8192) >> 14));
  }
  o[3] = static_cast<std::uint8_t>(alpha);
}

void Resizer::vertical(std::uint32_t y) {
  const std::size_t at = rowAt_[y];
  const auto start = static_cast<std::uint16_t>(rows_[at]);
  const auto taps = static_cast<std::uint16_t>(rows_[at + 1]);
  const std::int16_t* coefficients = &rows_[at + 2];
  const std::size_t values = static_cast<std::size_t>(outWidth_) * 4;
  std::uint8_t* out = out_ + static_cast<std::size_t>(y - firstOut_) * values;
  if (taps == 0) {
    for (std::size_t x = 0; x < values; x += 4) finishPixel(i32x4{0, 0, 0, 0}, out + x);
    return;
  }
  // Long filters (strong shrinking) go in slices of kSlice taps whose sums are kept between.
  constexpr std::size_t kSlice = 64;
  const std::uint16_t* sources[kSlice + 1];
  std::int32_t weights[kSlice + 1];
  i16x8 pairWeights[kSlice / 2];
  const bool sliced = taps > kSlice;
  if (sliced) partial_.assign(outWidth_, i32x4{0, 0, 0, 0});
  std::size_t done = 0;
  do {
    const std::size_t n = std::min<std::size_t>(kSlice, taps - done);
    std::uint32_t weightSum = 0;
    for (std::size_t k = 0; k < n; ++k) {
      sources[k] = &ring_[static_cast<std::size_t>((start + done + k) % ringRows_) * values];
      weights[k] = coefficients[done + k];
      weightSum += static_cast<std::uint32_t>(weights[k]);
    }
    // Rows go two at a time through one signed multiply-add: a row's values less 32768 fit in 16
    // bits, and the sum gets 32768 x the weights back. The arithmetic is modulo 2^32 like the
    // plain sum, so the result is the same to the bit. An odd last row pairs with a weight of 0.
    sources[n] = sources[n - 1];
    weights[n] = 0;
    const std::size_t pairCount = (n + 1) / 2;
    for (std::size_t j = 0; j < pairCount; ++j) {
      const auto a = static_cast<std::int16_t>(weights[2 * j]);
      const auto b = static_cast<std::int16_t>(weights[2 * j + 1]);
      pairWeights[j] = i16x8{a, b, a, b, a, b, a, b};
    }
    const auto bias = static_cast<std::int32_t>(weightSum * 32768u);
    const bool last = done + n >= taps;
    std::size_t x = 0;
    // Two pixels at a time, then the odd last one.
    const u16x8 flip{0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
    for (; x + 8 <= values; x += 8) {
      i32x4 low{bias, bias, bias, bias}, high{bias, bias, bias, bias};
      if (sliced) low += partial_[x / 4], high += partial_[x / 4 + 1];
      for (std::size_t j = 0; j < pairCount; ++j) {
        u16x8 u, v;
        std::memcpy(&u, sources[2 * j] + x, 16);
        std::memcpy(&v, sources[2 * j + 1] + x, 16);
        const auto a = reinterpret_cast<i16x8>(u ^ flip), b = reinterpret_cast<i16x8>(v ^ flip);
        low += dot(__builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11), pairWeights[j]);
        high += dot(__builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15), pairWeights[j]);
      }
      if (last && opaque_) {
        finishOpaquePair(low, high, out + x);
      } else if (last) {
        finishPixel(low, out + x);
        finishPixel(high, out + x + 4);
      } else {
        partial_[x / 4] = low, partial_[x / 4 + 1] = high;
      }
    }
    if (x < values) {
      i32x4 sum = sliced ? partial_[x / 4] : i32x4{0, 0, 0, 0};
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint16_t* v = sources[k] + x;
        sum += i32x4{v[0], v[1], v[2], v[3]} * weights[k];
      }
      if (last) {
        finishPixel(sum, out + x);
      } else {
        partial_[x / 4] = sum;
      }
    }
    done += n;
  } while (done < taps);
}

std::uint32_t Resizer::addRows(const std::uint8_t* rgba, std::uint32_t first, std::uint32_t count) {
  if (first != received_ || first + count > height_) return written_ - firstOut_;
  const std::size_t values = static_cast<std::size_t>(outWidth_) * 4;
  for (std::uint32_t r = 0; r < count; ++r) {
    horizontal(rgba + static_cast<std::size_t>(r) * width_ * 4,
               &ring_[static_cast<std::size_t>((first + r) % ringRows_) * values]);
  }
  received_ += count;
  while (written_ < endOut_) {
    const std::size_t at = rowAt_[written_];
    const std::uint32_t end =
        static_cast<std::uint16_t>(rows_[at]) + static_cast<std::uint16_t>(rows_[at + 1]);
    if (end > received_) break;
    vertical(written_++);
  }
  return written_ - firstOut_;
}

}  // namespace vorn::kernels
