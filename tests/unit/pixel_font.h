// A 3 x 5 pixel font for synthetic photos: rows top to bottom, three bits a row (the high bit is
// the left column); unknown characters are blank.
#pragma once

#include <array>
#include <cstdint>

namespace vorn::testing {

inline std::array<std::uint8_t, 5> pixelGlyph(char c) {
  switch (c) {
    case 'A':
      return {2, 5, 7, 5, 5};
    case 'B':
      return {6, 5, 6, 5, 6};
    case 'C':
      return {7, 4, 4, 4, 7};
    case 'D':
      return {6, 5, 5, 5, 6};
    case 'E':
      return {7, 4, 6, 4, 7};
    case 'F':
      return {7, 4, 6, 4, 4};
    case 'I':
      return {7, 2, 2, 2, 7};
    case 'L':
      return {4, 4, 4, 4, 7};
    case 'M':
      return {5, 7, 7, 5, 5};
    case 'N':
      return {6, 5, 5, 5, 5};
    case 'O':
      return {7, 5, 5, 5, 7};
    case 'P':
      return {7, 5, 7, 4, 4};
    case 'R':
      return {6, 5, 6, 5, 5};
    case 'S':
      return {7, 4, 7, 1, 7};
    case 'T':
      return {7, 2, 2, 2, 2};
    case 'U':
      return {5, 5, 5, 5, 7};
    case 'V':
      return {5, 5, 5, 5, 2};
    case 'Y':
      return {5, 5, 2, 2, 2};
    default:
      return {0, 0, 0, 0, 0};
  }
}

}  // namespace vorn::testing
