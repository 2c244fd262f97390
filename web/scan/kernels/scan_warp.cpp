#include "scan_warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace vorn::kernels {
namespace {

inline double roundHalfUp(double v) { return std::floor(v + 0.5); }

inline std::uint8_t toByte(double v) {
  const double r = roundHalfUp(v);
  return static_cast<std::uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// Vectors of the compiler: wasm SIMD in the web view, SSE natively, so the unit tests run the
// same code. Lane by lane each operation rounds as its scalar form would. Little-endian lanes.
using f64x2 = double __attribute__((vector_size(16)));
using i64x2 = std::int64_t __attribute__((vector_size(16)));
using i32x4 = std::int32_t __attribute__((vector_size(16)));
using u16x8 = std::uint16_t __attribute__((vector_size(16)));
using u8x16 = std::uint8_t __attribute__((vector_size(16)));

// 2^52: added to a whole double in 0..2^31 it leaves the integer in the low mantissa bits.
constexpr double kTwo52 = 4503599627370496.0;

// The value as it is, but opaque to the optimiser: constants pass through it once before the
// loop, so they stay in locals instead of being rebuilt in every step (which the web view's
// compiler does for vector constants).
template <class T>
inline T opaque(T v) {
#ifdef __wasm__
  asm("" : "+r"(v));
#endif
  return v;
}

inline f64x2 splat(double lane) {
  const double v = opaque(lane);
  return f64x2{v, v};
}
// Lane `lane` of a stored vector in all four lanes: in the web view one splatting load, which
// it runs faster than a lane shuffle of a vector in a register.
inline i32x4 splatLane(const i32x4& v, int lane) {
#ifdef __wasm_simd128__
  return reinterpret_cast<i32x4>(
      wasm_v128_load32_splat(reinterpret_cast<const std::int32_t*>(&v) + lane));
#else
  return i32x4{v[lane], v[lane], v[lane], v[lane]};
#endif
}

// floor(v), exactly, for lanes in 0..2^31.
inline f64x2 floorLanes(f64x2 v, f64x2 two52, f64x2 one) {
#ifdef __wasm_simd128__
  (void)two52, (void)one;
  return __builtin_wasm_floor_f64x2(v);
#else
  const f64x2 nearest = (v + two52) - two52;
  const i64x2 up = nearest > v;  // -1 where rounding went up
  return nearest - reinterpret_cast<f64x2>(up & reinterpret_cast<i64x2>(one));
#endif
}

inline bool allLanes(i64x2 m) {
#ifdef __wasm_simd128__
  return __builtin_wasm_all_true_i64x2(m);
#else
  return (m[0] & m[1]) != 0;
#endif
}

inline bool anyLane(i32x4 m) {
#ifdef __wasm_simd128__
  return __builtin_wasm_any_true_v128(reinterpret_cast<u8x16>(m));
#else
  return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

// The channels of the two neighbouring pixels at p.
inline void loadPixelPair(const std::uint8_t* p, i32x4& first, i32x4& second) {
  u8x16 bytes{};
  std::memcpy(&bytes, p, 8);
  const u16x8 wide =
      __builtin_convertvector(__builtin_shufflevector(bytes, bytes, 0, 1, 2, 3, 4, 5, 6, 7), u16x8);
  first = __builtin_convertvector(__builtin_shufflevector(wide, wide, 0, 1, 2, 3), i32x4);
  second = __builtin_convertvector(__builtin_shufflevector(wide, wide, 4, 5, 6, 7), i32x4);
}

// Two pixels' levels (each 0..255 in its i32 lane) as eight bytes.
inline void storePixelPair(i32x4 a, i32x4 b, std::uint8_t* out) {
#ifdef __wasm_simd128__
  const auto wide = __builtin_wasm_narrow_u_i16x8_i32x4(a, b);
  const auto bytes = __builtin_wasm_narrow_u_i8x16_i16x8(wide, wide);
#else
  const auto bytes = __builtin_convertvector(__builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7),
                                             std::uint8_t __attribute__((vector_size(8))));
#endif
  std::memcpy(out, &bytes, 8);
}

// The fast blend works in integers, the weights in units of 2^-22 (the largest unit whose sums
// of 255 x weight stay inside 31 bits). Rounding each weight moves the sum by at most half a
// unit per byte, 510 units in all, against well under one unit of error in the double blend:
// a sum at least kMargin units from a rounding step rounds as the double blend does.
constexpr double kUnit = 4194304.0;
constexpr std::int32_t kUnitShift = 22, kHalfUnit = 1 << (kUnitShift - 1), kMargin = 512;

// One output pixel for a source position near or past the edges: centres outside are white,
// the rest clamp to the border pixels.
inline void samplePixel(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, double p,
                        double q, std::uint8_t* out) {
  out[3] = 255;
  if (!(p >= -0.5 && q >= -0.5 && p <= sw - 0.5 && q <= sh - 0.5)) {
    out[0] = out[1] = out[2] = 255;
    return;
  }
  const double lastX = sw - 1.0, lastY = sh - 1.0;
  const std::size_t stride = static_cast<std::size_t>(sw) * 4;
  const double pc = p < 0 ? 0 : (p > lastX ? lastX : p);
  const double qc = q < 0 ? 0 : (q > lastY ? lastY : q);
  const auto x0 = static_cast<std::uint32_t>(pc), y0 = static_cast<std::uint32_t>(qc);
  const std::uint32_t dx = x0 + 1 < sw ? 4 : 0;
  const std::size_t dy = y0 + 1 < sh ? stride : 0;
  const double fx = pc - x0, fy = qc - y0;
  const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
  const std::uint8_t* a = src + y0 * stride + x0 * 4;
  const std::uint8_t* c = a + dy;
  for (int k = 0; k < 3; ++k) {
    const double v = w00 * a[k] + w10 * a[k + dx] + w01 * c[k] + w11 * c[k + dx] + 0.5;
    const auto r = static_cast<std::uint32_t>(v);
    out[k] = static_cast<std::uint8_t>(r > 255 ? 255 : r);
  }
}

}  // namespace

std::optional<std::vector<double>> solveLinearSystem(std::vector<double> m, std::size_t n) {
  const std::size_t stride = n + 1;
  if (m.size() != n * stride) return std::nullopt;
  for (std::size_t t = 0; t < n; ++t) {
    std::size_t pivot = t;
    for (std::size_t r = t + 1; r < n; ++r) {
      if (std::abs(m[r * stride + t]) > std::abs(m[pivot * stride + t])) pivot = r;
    }
    if (pivot != t) {
      std::swap_ranges(m.begin() + static_cast<std::ptrdiff_t>(t * stride),
                       m.begin() + static_cast<std::ptrdiff_t>((t + 1) * stride),
                       m.begin() + static_cast<std::ptrdiff_t>(pivot * stride));
    }
    const double p = m[t * stride + t];
    if (!(std::abs(p) >= 1e-12)) return std::nullopt;
    for (std::size_t r = 0; r < n; ++r) {
      const double f = m[r * stride + t];
      if (r == t || f == 0) continue;
      const double scale = f / p;
      for (std::size_t c = t; c < stride; ++c) m[r * stride + c] -= scale * m[t * stride + c];
    }
  }
  std::vector<double> solution(n);
  for (std::size_t s = 0; s < n; ++s) solution[s] = m[s * stride + n] / m[s * stride + s];
  return solution;
}

std::optional<Homography> homographyFromQuad(const double* q, double dw, double dh) {
  const double corners[4][2] = {{0, 0}, {dw, 0}, {dw, dh}, {0, dh}};
  std::vector<double> m(8 * 9, 0.0);
  for (int i = 0; i < 4; ++i) {
    const double X = corners[i][0], Y = corners[i][1];
    const double x = q[2 * i], y = q[2 * i + 1];
    double* a = &m[static_cast<std::size_t>(2 * i) * 9];
    double* b = a + 9;
    a[0] = X, a[1] = Y, a[2] = 1, a[6] = -X * x, a[7] = -Y * x, a[8] = x;
    b[3] = X, b[4] = Y, b[5] = 1, b[6] = -X * y, b[7] = -Y * y, b[8] = y;
  }
  const auto s = solveLinearSystem(std::move(m), 8);
  if (!s) return std::nullopt;
  Homography h{};
  std::copy(s->begin(), s->end(), h.begin());
  h[8] = 1;
  return h;
}

namespace {

// A pair of output pixels: both source positions and, when all their neighbours are inside
// the source, the weights (first pixel in lane 0, second in lane 2) and where each pixel's
// top-left neighbour is. `redo` marks the pixels that need the exact per-pixel rules.
struct alignas(16) PairPlan {
  i32x4 w00, w10, w01, w11;
  f64x2 pq0, pq1;
  std::size_t first, second;
  std::uint32_t inside, redo;
};

// A row is done in runs of pairs: all positions, then all blends, then the rare exact pixels.
// Neither of the first two loops calls out, so the web view's compiler keeps their constants
// in registers instead of reloading them from the stack at every use.
constexpr std::uint32_t kPlanPairs = 64;

// The positions of `pairs` pairs along a row, from the running terms n and nw, which are left
// at the next pixel's.
[[gnu::noinline]] void planPairs(PairPlan* plans, std::uint32_t pairs, f64x2& n, double& nw,
                                 f64x2 step, double stepW, std::uint32_t sw, std::uint32_t sh) {
  const std::size_t stride = static_cast<std::size_t>(sw) * 4;
  const f64x2 last = opaque(f64x2{sw - 1.0, sh - 1.0}), zero = opaque(f64x2{0, 0});
  const f64x2 half = opaque(f64x2{0.5, 0.5}), one = opaque(f64x2{1, 1});
  const f64x2 two52 = opaque(f64x2{kTwo52, kTwo52}), unit = opaque(f64x2{kUnit, kUnit});
  f64x2 next = n;
  double nextW = nw;
  for (std::uint32_t k = 0; k < pairs; ++k) {
    PairPlan& plan = plans[k];
    // Two pixels, lane by lane; the terms still grow one step per pixel.
    const f64x2 n0 = next, n1 = n0 + step;
    const double w0 = nextW, w1 = w0 + stepW;
    next = n1 + step, nextW = w1 + stepW;
    // Each pixel's two quotients in one vector division: (p, q) of the first, of the second.
    const f64x2 pq0 = n0 / splat(w0) - half, pq1 = n1 / splat(w1) - half;
    plan.pq0 = pq0, plan.pq1 = pq1;
    plan.inside = allLanes((pq0 >= zero) & (pq0 < last) & (pq1 >= zero) & (pq1 < last));
    if (!plan.inside) continue;
    // All four neighbours of both inside: no clamping, and the right and lower ones exist.
    const f64x2 floor0 = floorLanes(pq0, two52, one), floor1 = floorLanes(pq1, two52, one);
    const auto whole0 = reinterpret_cast<i32x4>(floor0 + two52);
    const auto whole1 = reinterpret_cast<i32x4>(floor1 + two52);
    const f64x2 f0 = pq0 - floor0, f1 = pq1 - floor1;
    const f64x2 fx = __builtin_shufflevector(f0, f1, 0, 2);
    const f64x2 fy = __builtin_shufflevector(f0, f1, 1, 3);
    // The weights as samplePixel has them, then rounded to whole units, which land in the
    // low 32 bits of each lane.
    const f64x2 ux = fx * unit, gx = unit - ux, gy = one - fy;
    plan.w00 = reinterpret_cast<i32x4>(gx * gy + two52);
    plan.w10 = reinterpret_cast<i32x4>(ux * gy + two52);
    plan.w01 = reinterpret_cast<i32x4>(gx * fy + two52);
    plan.w11 = reinterpret_cast<i32x4>(ux * fy + two52);
    plan.first =
        static_cast<std::uint32_t>(whole0[2]) * stride + static_cast<std::uint32_t>(whole0[0]) * 4;
    plan.second =
        static_cast<std::uint32_t>(whole1[2]) * stride + static_cast<std::uint32_t>(whole1[0]) * 4;
  }
  n = next;
  nw = nextW;
}

// The integer blend of the pairs inside; marks the pixels whose sums it cannot round.
[[gnu::noinline]] void blendPairs(PairPlan* plans, std::uint32_t pairs, const std::uint8_t* src,
                                  std::uint32_t sw, std::uint8_t* out) {
  const std::size_t stride = static_cast<std::size_t>(sw) * 4;
  const i32x4 halfUnit = opaque(i32x4{kHalfUnit, kHalfUnit, kHalfUnit, kHalfUnit});
  const i32x4 alpha = opaque(i32x4{0, 0, 0, 255});
  const i32x4 margin = opaque(i32x4{kMargin, kMargin, kMargin, kMargin});
  const i32x4 margin2 = margin + margin;
  const std::int32_t f = (1 << kUnitShift) - 1;
  const i32x4 fraction = opaque(i32x4{f, f, f, f});
  for (std::uint32_t k = 0; k < pairs; ++k, out += 8) {
    PairPlan& plan = plans[k];
    if (!plan.inside) continue;
    const std::uint8_t* a = src + plan.first;
    const std::uint8_t* b = src + plan.second;
    i32x4 a0, a1, a2, a3, b0, b1, b2, b3;
    loadPixelPair(a, a0, a1);
    loadPixelPair(a + stride, a2, a3);
    loadPixelPair(b, b0, b1);
    loadPixelPair(b + stride, b2, b3);
    const i32x4 sumA = a0 * splatLane(plan.w00, 0) + a1 * splatLane(plan.w10, 0) +
                       a2 * splatLane(plan.w01, 0) + a3 * splatLane(plan.w11, 0) + halfUnit;
    const i32x4 sumB = b0 * splatLane(plan.w00, 2) + b1 * splatLane(plan.w10, 2) +
                       b2 * splatLane(plan.w01, 2) + b3 * splatLane(plan.w11, 2) + halfUnit;
    // At most 255: the weights add up to 1 within a few units. Alpha is 255 whatever the blend.
    storePixelPair((sumA >> kUnitShift) | alpha, (sumB >> kUnitShift) | alpha, out);
    // Rare: a channel too close to a rounding step for the integers to decide. Alpha is
    // checked too, which costs nothing on opaque photos (its sum stays half a unit off).
    const i32x4 nearA = ((sumA + margin) & fraction) < margin2;
    const i32x4 nearB = ((sumB + margin) & fraction) < margin2;
    plan.redo = anyLane(nearA) | (anyLane(nearB) << 1);
  }
}

}  // namespace

void warpRows(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, const Homography& h,
              std::uint8_t* dst, std::uint32_t dw, std::uint32_t dh, std::uint32_t first,
              std::uint32_t count) {
  const std::uint32_t end = std::min(dh, first + count);
  const f64x2 step = {h[0], h[3]};
  PairPlan plans[kPlanPairs];
  for (std::uint32_t j = first; j < end; ++j) {
    const double Y = j + 0.5;
    f64x2 n = {h[0] * 0.5 + h[1] * Y + h[2], h[3] * 0.5 + h[4] * Y + h[5]};
    double nw = h[6] * 0.5 + h[7] * Y + h[8];
    std::uint8_t* rowOut = dst + static_cast<std::size_t>(j - first) * dw * 4;
    const std::uint32_t pairs = dw / 2;
    for (std::uint32_t p0 = 0; p0 < pairs; p0 += kPlanPairs) {
      const std::uint32_t chunk = std::min(kPlanPairs, pairs - p0);
      std::uint8_t* out = rowOut + static_cast<std::size_t>(p0) * 8;
      planPairs(plans, chunk, n, nw, step, h[6], sw, sh);
      blendPairs(plans, chunk, src, sw, out);
      // The pixels for the exact rules: the edges, and sums too close to a rounding step.
      for (std::uint32_t k = 0; k < chunk; ++k, out += 8) {
        const PairPlan& plan = plans[k];
        const std::uint32_t redo = plan.inside ? plan.redo : 3;
        if (redo & 1) samplePixel(src, sw, sh, plan.pq0[0], plan.pq0[1], out);
        if (redo & 2) samplePixel(src, sw, sh, plan.pq1[0], plan.pq1[1], out + 4);
      }
    }
    if (dw % 2) {
      const f64x2 pq = n / nw - f64x2{0.5, 0.5};
      samplePixel(src, sw, sh, pq[0], pq[1], rowOut + static_cast<std::size_t>(dw - 1) * 4);
    }
  }
}

int otsuThreshold(const std::array<std::uint32_t, 256>& histogram, double total) {
  double sum = 0;
  for (int level = 0; level < 256; ++level) sum += static_cast<double>(level) * histogram[level];
  double lowerCount = 0, lowerSum = 0, best = 0;
  int threshold = 127;
  for (int level = 0; level < 256; ++level) {
    lowerCount += histogram[level];
    lowerSum += static_cast<double>(level) * histogram[level];
    if (lowerCount == 0) continue;
    const double upperCount = total - lowerCount;
    if (upperCount <= 0) break;
    const double diff = lowerSum / lowerCount - (sum - lowerSum) / upperCount;
    const double variance = lowerCount * upperCount * diff * diff;
    if (variance > best) best = variance, threshold = level;
  }
  return threshold;
}

IlluminationMap::IlluminationMap(const std::uint8_t* rgba, std::uint32_t width,
                                 std::uint32_t height) {
  n_ = static_cast<std::uint32_t>(
      std::max(8.0, roundHalfUp(static_cast<double>(std::max(width, height)) / 48)));
  cols_ = (width + n_ - 1) / n_;
  rows_ = (height + n_ - 1) / n_;
  tiles_.assign(static_cast<std::size_t>(cols_) * rows_, 0.0);
  const std::uint32_t step = n_ > 24 ? 2 : 1;
  for (std::uint32_t tr = 0; tr < rows_; ++tr) {
    for (std::uint32_t tc = 0; tc < cols_; ++tc) {
      std::array<std::uint32_t, 256> hist{};
      std::uint32_t samples = 0;
      const std::uint32_t y1 = std::min(height, (tr + 1) * n_), x1 = std::min(width, (tc + 1) * n_);
      for (std::uint32_t y = tr * n_; y < y1; y += step) {
        const std::uint8_t* p = rgba + (static_cast<std::size_t>(y) * width + tc * n_) * 4;
        for (std::uint32_t x = tc * n_; x < x1; x += step, p += 4 * step) {
          ++hist[truncatedLuma(p[0], p[1], p[2])];
          ++samples;
        }
      }
      const double target = samples * 0.1;
      double value = 0, counted = 0;
      for (int level = 255; level >= 0; --level) {
        counted += hist[level];
        if (counted >= target) {
          value = level;
          break;
        }
      }
      tiles_[tr * cols_ + tc] = value;
    }
  }
  std::vector<double> next(tiles_.size());
  const auto neighbours = [&](auto&& visit) {
    for (std::uint32_t r = 0; r < rows_; ++r) {
      for (std::uint32_t c = 0; c < cols_; ++c) visit(r, c);
    }
  };
  for (int pass = 0; pass < 2; ++pass) {
    neighbours([&](std::uint32_t r, std::uint32_t c) {
      double v = tiles_[r * cols_ + c];
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          const auto rr = static_cast<std::int64_t>(r) + dr, cc = static_cast<std::int64_t>(c) + dc;
          if ((dr == 0 && dc == 0) || rr < 0 || cc < 0 || rr >= rows_ || cc >= cols_) continue;
          v = std::max(v, 0.97 * tiles_[rr * cols_ + cc]);
        }
      }
      next[r * cols_ + c] = v;
    });
    tiles_.swap(next);
  }
  for (int pass = 0; pass < 3; ++pass) {
    neighbours([&](std::uint32_t r, std::uint32_t c) {
      double sum = 0;
      int count = 0;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          const auto rr = static_cast<std::int64_t>(r) + dr, cc = static_cast<std::int64_t>(c) + dc;
          if (rr < 0 || cc < 0 || rr >= rows_ || cc >= cols_) continue;
          sum += tiles_[rr * cols_ + cc];
          ++count;
        }
      }
      next[r * cols_ + c] = sum / count;
    });
    tiles_.swap(next);
  }
}

double IlluminationMap::lookup(double x, double y) const {
  const double u = std::clamp(x / n_ - 0.5, 0.0, cols_ - 1.0);
  const double v = std::clamp(y / n_ - 0.5, 0.0, rows_ - 1.0);
  const auto c0 = static_cast<std::uint32_t>(u), r0 = static_cast<std::uint32_t>(v);
  const std::uint32_t c1 = std::min(c0 + 1, cols_ - 1), r1 = std::min(r0 + 1, rows_ - 1);
  const double fu = u - c0, fv = v - r0;
  const double top = tile(c0, r0) * (1 - fu) + tile(c1, r0) * fu;
  const double bottom = tile(c0, r1) * (1 - fu) + tile(c1, r1) * fu;
  return top * (1 - fv) + bottom * fv;
}

int blackPoint(const std::array<std::uint32_t, 256>& histogram, double pixels) {
  double cumulative = 0;
  for (int level = 0; level < 256; ++level) {
    cumulative += histogram[level];
    if (cumulative > pixels * 0.01) return std::min(level, 90);
  }
  return 90;
}

std::array<std::uint8_t, 256> toneCurve(int black) {
  std::array<std::uint8_t, 256> table{};
  const double divisor = std::max(1.0, 232.0 - black);
  for (int a = 0; a < 256; ++a) {
    const double s = std::clamp((a - black) / divisor, 0.0, 1.0);
    table[a] = toByte(255 * (0.6 * s + 0.4 * s * s * (3 - 2 * s)));
  }
  return table;
}

void applyScanFilter(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                     ScanFilter filter) {
  if (filter == ScanFilter::original) return;
  const IlluminationMap map(rgba, width, height);
  std::array<std::uint32_t, 256> hist{};
  const bool grey = filter != ScanFilter::enhance;
  std::uint8_t* p = rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      const double white = std::max(40.0, map.lookup(x, y));
      const double gain = std::min(4.0, 245 / white);
      const double r = p[0] * gain, g = p[1] * gain, b = p[2] * gain;
      if (grey) {
        p[0] = p[1] = p[2] = toByte(0.299 * r + 0.587 * g + 0.114 * b);
      } else {
        p[0] = toByte(r), p[1] = toByte(g), p[2] = toByte(b);
      }
      ++hist[truncatedLuma(p[0], p[1], p[2])];
    }
  }
  const std::size_t count = static_cast<std::size_t>(width) * height;
  if (filter == ScanFilter::bw) {
    const int threshold = std::min(200, otsuThreshold(hist, static_cast<double>(count)) + 12);
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t* px = rgba + i * 4;
      px[0] = px[1] = px[2] = px[0] < threshold ? 0 : 255;
    }
    return;
  }
  const auto table = toneCurve(blackPoint(hist, static_cast<double>(count)));
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* px = rgba + i * 4;
    px[0] = table[px[0]], px[1] = table[px[1]], px[2] = table[px[2]];
  }
}

}  // namespace vorn::kernels
