#pragma once

#include <string>
#include <vector>

namespace vorn {

// What fontconfig answers for the desktop's interface face (the generic family "system-ui").
struct SystemFaceMatch {
  // The first family of the request after the desktop's substitutions: the face the desktop
  // names for its interface ("Cantarell", "Noto Sans UI", …). Empty when there was none.
  std::string configured;
  // The families of the font fontconfig picked, each with whether the request bound it
  // strongly (an alias the configuration treats as the same face).
  struct Family {
    std::string name;
    bool strong = false;
  };
  std::vector<Family> matched;
};

// Whether the web view takes the picked font for "system-ui". It keeps only a font that is the
// face the configuration asked for, or a strong alias of it; fontconfig's nearest stand-in
// (for example DejaVu Sans for a missing Cantarell) is refused, once per weight and size, before
// the web view goes on to the next family of the stack.
bool systemFaceInstalled(const SystemFaceMatch& match);

}  // namespace vorn
