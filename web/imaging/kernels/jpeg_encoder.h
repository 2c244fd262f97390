// Baseline JFIF writer over RGBA pixels: 4:2:0, the standard tables scaled by quality, the
// single-precision AAN forward DCT (the IJG float method) four lanes at a time. Output depends
// only on the pixels and the quality.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vorn::kernels {

// Four floats; the compiler maps them to SIMD128 in the web view and to SSE natively.
using F32x4 = float __attribute__((vector_size(16)));

using QuantTable = std::array<std::uint8_t, 64>;

// Natural (row-major) coefficient index to its zig-zag position.
extern const std::array<std::uint8_t, 64> kZigZag;
extern const QuantTable kBaseLuminance;    // natural order
extern const QuantTable kBaseChrominance;  // natural order

// Quality 0..1 as the writer uses it: round(quality x 100) clamped to 1..100.
int jpegQualityPercent(double quality);
// The scaled table of one base table, in natural order.
QuantTable scaledQuantTable(const QuantTable& base, int percent);

class JpegEncoder {
 public:
  // Pixels stay owned by the caller and must live until finish(). Returns false for a size
  // outside 1..65535.
  bool begin(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, double quality);
  // Codes up to `count` further rows of 16-pixel MCUs; returns the MCU rows done so far.
  std::uint32_t encodeRows(std::uint32_t count);
  std::uint32_t totalRows() const { return mcuRows_; }
  // Flushes the bits, appends the end marker and hands over the file.
  std::vector<std::uint8_t> finish();

 private:
  struct HuffCode {
    std::uint16_t code = 0;
    std::uint8_t length = 0;
  };
  using HuffTable = std::array<HuffCode, 256>;

  void writeHeaders();
  void encodeMcu(std::uint32_t mx, std::uint32_t my);
  // Rows of one 8 x 8 block: columns 0-3 in left[r], 4-7 in right[r].
  void encodeBlock(F32x4 (&left)[8], F32x4 (&right)[8], const F32x4* divisors, int& previousDc,
                   const HuffTable& dc, const HuffTable& ac);
  void putBits(std::uint32_t bits, int count);
  void flushBytes();
  void putByte(std::uint8_t byte) { out_.push_back(byte); }

  const std::uint8_t* rgba_ = nullptr;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t mcuRows_ = 0;
  std::uint32_t rowsDone_ = 0;
  QuantTable lumQ_{};
  QuantTable chromQ_{};
  // Divisors in the order the DCT leaves its coefficients (transposed), four per vector.
  F32x4 lumDiv_[16]{};
  F32x4 chromDiv_[16]{};
  HuffTable dcLum_{}, acLum_{}, dcChrom_{}, acChrom_{};
  int dcY_ = 0, dcCb_ = 0, dcCr_ = 0;
  std::uint64_t bitBuffer_ = 0;
  int bitCount_ = 0;
  std::vector<std::uint8_t> out_;
  // One MCU, 16 rows of four vectors: level-shifted luminance and centred chroma.
  F32x4 y_[64]{}, cb_[64]{}, cr_[64]{};
};

}  // namespace vorn::kernels
