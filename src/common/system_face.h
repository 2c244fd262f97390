#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// One font of the interface face's family as fontconfig lists it.
struct FaceFile {
  std::string path;
  // fontconfig's index: the face within a collection in the low 16 bits, a variable font's
  // named instance above them.
  unsigned index = 0;
  // CSS weights; a variable font spans a range.
  double weightMin = 400;
  double weightMax = 400;
  bool italic = false;
  bool normalWidth = true;
  std::string format;  // fontconfig's font format: "TrueType", "CFF", "Type 1" …
  std::uintmax_t bytes = 0;
};

// A font file the host serves to the page as the interface face, so that the web view reads
// each file once instead of asking fontconfig again for every weight and size it draws.
struct ServedFace {
  std::string path;
  std::string weight;  // the CSS font-weight descriptor: "700", or "100 900" for a variable font
  bool italic = false;
  // Loaded as the page starts: the face the interface's own weights pick. The others load on
  // first use.
  bool eager = false;
  std::string mimeType;
};

// The files to serve for the listed family: its upright and italic faces of normal width, one
// per file. Empty unless every such face can be served (a whole file in a format a web font may
// have, and not too big to read at each start), since the web view would pick among the rest by
// weight and draw, say, regular text bold; the page then names the system face as before.
std::vector<ServedFace> facesToServe(const std::vector<FaceFile>& listed);

// The index in "/system-face/<index>", the address the page loads served faces from.
std::optional<std::size_t> servedFaceIndex(std::string_view path);

}  // namespace vorn
