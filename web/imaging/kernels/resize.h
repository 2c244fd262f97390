// High-quality down-scaling of RGBA pixels with the "mks2013" filter: separable, fixed point
// (coefficients of 14 bits, a horizontal pass of 16 bits a channel, then the vertical one), in
// the arithmetic of pica 10, so that its pictures stay what they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::kernels {

// For each output position: the first source position, the number of taps, then the taps.
std::vector<std::int16_t> mks2013Filters(std::uint32_t from, std::uint32_t to);

// The source rows [first, end) that output rows firstOut .. endOut - 1 read; first == end when
// they read none.
struct RowSpan {
  std::uint32_t first, end;
};
RowSpan sourceRowsFor(std::uint32_t height, std::uint32_t outHeight, std::uint32_t firstOut,
                      std::uint32_t endOut);

// One resize, streamed: the source comes in bands of rows, each output row is written as soon as
// the rows it needs have come, and only a window of the horizontal pass is kept.
// Opaque sources (every alpha 255) give alpha 255; others are filtered premultiplied by alpha.
// A resizer may make only output rows firstOut .. endOut - 1 (a strip, written to `out` from its
// start); it then takes the source from sourceRowsFor's first row on.
class Resizer {
 public:
  Resizer(std::uint32_t width, std::uint32_t height, std::uint32_t outWidth,
          std::uint32_t outHeight, bool opaque, std::uint32_t maxBand, std::uint8_t* out,
          std::uint32_t firstOut = 0, std::uint32_t endOut = UINT32_MAX);
  // Rows first .. first + count - 1 of the source (count at most maxBand, in order), `rgba`
  // holding them from its start. Returns the number of the strip's rows written so far.
  std::uint32_t addRows(const std::uint8_t* rgba, std::uint32_t first, std::uint32_t count);

 private:
  using Sums = std::int32_t __attribute__((vector_size(16)));
  using Lanes = std::int16_t __attribute__((vector_size(16)));
  void horizontal(const std::uint8_t* row, std::uint16_t* out);
  // The opaque horizontal pass over pairs_, kPairs pairs of taps a column (0: pairsPerColumn_).
  template <std::uint32_t kPairs>
  void filterPairs(std::uint16_t* out) const;
  void vertical(std::uint32_t y);
  void finishPixel(Sums sum, std::uint8_t* out) const;
  static void finishOpaquePair(Sums low, Sums high, std::uint8_t* out);

  std::uint32_t width_, height_, outWidth_, firstOut_, endOut_;
  bool opaque_;
  std::uint8_t* out_;
  std::vector<std::int16_t> rows_;
  std::vector<std::size_t> rowAt_;  // where each output row's filter starts in rows_
  // The horizontal taps by output column: the first source column, the count of taps, and the
  // taps in pairs, each pair's two coefficients repeated for the four channels.
  struct Column {
    std::uint32_t start, taps;  // start even: a first tap of 0 when the filter's was odd
    std::size_t pairs;          // index of the first pair in pairTaps_
    std::uint32_t lead;         // 1 when the first tap is that added 0
  };
  std::vector<Column> columns_;
  std::uint32_t pairsPerColumn_ = 0;
  std::vector<Lanes> pairTaps_;  // pairsPerColumn_ for each column in turn
  std::vector<Lanes> pairs_;     // the current row's pixels in pairs, from each even pixel
  std::uint32_t ringRows_;
  std::vector<std::uint16_t> ring_;  // ringRows_ x outWidth_ x 4, source row r at r % ringRows_
  std::vector<Sums> partial_;        // a row's sums between slices of a long filter
  std::uint32_t received_ = 0, written_ = 0;
};

}  // namespace vorn::kernels
