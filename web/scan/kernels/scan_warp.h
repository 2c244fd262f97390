// Flattening a page: the projective map of a quad onto a rectangle, the inverse warp with
// bilinear sampling, the paper-white estimate and the four scan filters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorn::kernels {

using Homography = std::array<double, 9>;

// Gauss-Jordan elimination with partial pivoting over rows x (rows + 1) augmented entries, row
// by row. Empty when a pivot falls below 1e-12.
std::optional<std::vector<double>> solveLinearSystem(std::vector<double> augmented,
                                                     std::size_t rows);

// Maps output positions (X, Y) to source positions; corners of quadPx (top-left, top-right,
// bottom-right, bottom-left) land on (0, 0), (dw, 0), (dw, dh), (0, dh). h8 is 1.
std::optional<Homography> homographyFromQuad(const double* quadPx, double dw, double dh);

// Output rows [first, first + count) of a dw x dh RGBA image, written from dst on (dst holds row
// first); centres outside the source are white.
void warpRows(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, const Homography& h,
              std::uint8_t* dst, std::uint32_t dw, std::uint32_t dh, std::uint32_t first,
              std::uint32_t count);

inline int truncatedLuma(int r, int g, int b) {
  return static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b);
}

// The level above which the upper class lies; 127 when no split has a positive variance.
int otsuThreshold(const std::array<std::uint32_t, 256>& histogram, double total);

// The paper white per region of the image: tiles of about 1/48 of the long side, each the
// level of its brightest 10 %, dilated twice and smoothed three times.
class IlluminationMap {
 public:
  IlluminationMap(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
  double lookup(double x, double y) const;
  std::uint32_t tileSide() const { return n_; }
  std::uint32_t cols() const { return cols_; }
  std::uint32_t rows() const { return rows_; }
  double tile(std::uint32_t col, std::uint32_t row) const { return tiles_[row * cols_ + col]; }

 private:
  std::uint32_t n_, cols_, rows_;
  std::vector<double> tiles_;
};

enum class ScanFilter { original, enhance, gray, bw };

// The black point of the tone curve: the first level where the cumulative count exceeds 1 %.
int blackPoint(const std::array<std::uint32_t, 256>& histogram, double pixels);
std::array<std::uint8_t, 256> toneCurve(int black);

// In place; every alpha becomes (or stays) 255 as the warp left it.
void applyScanFilter(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                     ScanFilter filter);

}  // namespace vorn::kernels
