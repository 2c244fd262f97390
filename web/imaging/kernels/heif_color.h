// Colour conversion of decoded HEIF pixels to sRGB, from the file's own colour property
// (an ICC profile or nclx primaries). Building never fails: a malformed structure gives none.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn::kernels {

using Matrix3 = std::array<std::array<double, 3>, 3>;

extern const Matrix3 kXyzD50ToLinearSrgb;
extern const Matrix3 kXyzToLinearSrgb;

struct ColourProperty {
  enum class Kind { Icc, Nclx } kind;
  std::vector<std::uint8_t> icc;  // Icc
  std::uint16_t primaries = 0;    // Nclx
  std::uint16_t transfer = 0;     // Nclx
};

std::optional<ColourProperty> findColourProperty(std::span<const std::uint8_t> file);

struct ColourTransform {
  Matrix3 matrix{};                                // linear source RGB to linear sRGB
  std::array<std::array<float, 256>, 3> decode{};  // encoded value to linear, per channel
  std::array<std::uint8_t, 4097> encode{};         // linear sRGB k/4096 to 8-bit sRGB

  void apply(std::uint8_t* rgba, std::size_t pixels) const;
};

// The transform of the file's colour property, or none when the pixels are sRGB already or the
// property cannot be used.
std::optional<ColourTransform> heifColorTransform(std::span<const std::uint8_t> file);
// The same from a property alone (tests and callers that found it themselves).
std::optional<ColourTransform> transformFromProperty(const ColourProperty& property);

double srgbDecode(double v);
double srgbEncode(double x);

}  // namespace vorn::kernels
