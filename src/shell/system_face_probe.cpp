/*
 * Asks fontconfig which font stands for a family name, then which font files make up the chosen
 * family. A request goes through regularRequest and then fontFor; the listing does this itself
 * only when it cannot take the family from the probe's result. The patterns, sets and object lists
 * created here are freed by smart pointers, while the strings read out of them belong to their
 * pattern. Where fontconfig yields nothing, the result stays empty or partly filled.
 */
#include "shell/system_face_probe.h"

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace vorn {
namespace {

using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// `family` in the regular upright style after the desktop's substitutions, as the web view's
// font cache asks for it.
Pattern regularRequest(const char* family) {
  Pattern pattern(FcPatternCreate(), FcPatternDestroy);
  if (!pattern) return pattern;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  // The configuration's rules come first, so that FcDefaultSubstitute fills in only what they left
  // unset; FcFontMatch expects both steps. A failure gives a null pattern, which callers treat as
  // no request.
  if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern))
    return {nullptr, FcPatternDestroy};
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

// A null request gives a null font, so a caller can chain regularRequest into this and test only
// the end result.
Pattern fontFor(const Pattern& request) {
  FcResult status = FcResultNoMatch;
  return {request ? FcFontMatch(nullptr, request.get(), &status) : nullptr, FcPatternDestroy};
}

// Converts to the CSS scale: fontconfig's regular, 80, becomes 400 and its bold, 200, becomes 700.
double cssWeight(double fontconfigWeight) { return FcWeightToOpenTypeDouble(fontconfigWeight); }

}  // namespace

SystemFaceMatch probeSystemFace() {
  SystemFaceMatch result;
  const Pattern request = regularRequest("system-ui");
  if (!request) return result;
  FcChar8* configured = nullptr;
  // Read from the request, not from the matched font: this is the name the configuration put
  // first, whether or not such a font is installed.
  if (FcPatternGetString(request.get(), FC_FAMILY, 0, &configured) == FcResultMatch) {
    result.configured = reinterpret_cast<const char*>(configured);
  }
  const Pattern font = fontFor(request);
  if (!font) return result;
  FcValue value{};
  FcValueBinding binding = FcValueBindingWeak;
  // A font can carry several family names; the loop ends when i passes the last one. Their order
  // is kept, as listInterfaceFamily takes the front one.
  for (int i = 0;
       FcPatternGetWithBinding(font.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type != FcTypeString) continue;
    result.matched.push_back(
        {reinterpret_cast<const char*>(value.u.s), binding == FcValueBindingStrong});
  }
  return result;
}

std::vector<FaceFile> listInterfaceFamily(const SystemFaceMatch& systemFace, bool installed) {
  // With the desktop's face, the family is the one the probe's match already named.
  std::string family;
  if (installed && !systemFace.matched.empty()) {
    family = systemFace.matched.front().name;
  } else if (const Pattern font = fontFor(regularRequest("sans-serif"))) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(font.get(), FC_FAMILY, 0, &name) == FcResultMatch) {
      family = reinterpret_cast<const char*>(name);
    }
  }
  if (family.empty()) return {};
  // No substitution here: FcFontList then returns only fonts that carry this family name, where a
  // match would settle for the nearest font.
  const Pattern pattern(FcPatternCreate(), FcPatternDestroy);
  if (!pattern) return {};
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  // The listed patterns hold just these properties, so one that the loop below reads must be named
  // here too.
  const std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
      FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_FONTFORMAT, nullptr),
      FcObjectSetDestroy);
  if (!objects) return {};
  const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(
      FcFontList(nullptr, pattern.get(), objects.get()), FcFontSetDestroy);
  if (!set) return {};

  std::vector<FaceFile> faces;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FaceFile face;
    FcChar8* text = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &text) != FcResultMatch) continue;
    face.path = reinterpret_cast<const char*>(text);
    // A file that cannot be measured cannot be served either: the family is then not served.
    std::error_code error;
    const auto bytes = std::filesystem::file_size(face.path, error);
    face.bytes = error ? UINTMAX_MAX : bytes;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &text) == FcResultMatch) {
      face.format = reinterpret_cast<const char*>(text);
    }
    int number = 0;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &number) == FcResultMatch) {
      face.index = static_cast<unsigned>(number);
    }
    double weight = 0;
    FcRange* range = nullptr;
    // A variable font gives its weight as a range; a single weight sets both ends to the same
    // value.
    if (FcPatternGetRange(font, FC_WEIGHT, 0, &range) == FcResultMatch) {
      double begin = 0;
      double end = 0;
      if (FcRangeGetDouble(range, &begin, &end)) {
        face.weightMin = cssWeight(begin);
        face.weightMax = cssWeight(end);
      }
    } else if (FcPatternGetDouble(font, FC_WEIGHT, 0, &weight) == FcResultMatch) {
      face.weightMin = face.weightMax = cssWeight(weight);
    } else if (FcPatternGetInteger(font, FC_WEIGHT, 0, &number) == FcResultMatch) {
      face.weightMin = face.weightMax = cssWeight(number);
    }
    if (FcPatternGetInteger(font, FC_SLANT, 0, &number) == FcResultMatch) {
      // Oblique counts as italic too, since any slant other than roman does.
      face.italic = number != FC_SLANT_ROMAN;
    }
    // A font that states no width keeps this start value and counts as normal; a condensed one, at
    // 75, does not.
    double width = FC_WIDTH_NORMAL;
    if (FcPatternGetDouble(font, FC_WIDTH, 0, &width) != FcResultMatch &&
        FcPatternGetInteger(font, FC_WIDTH, 0, &number) == FcResultMatch) {
      width = number;
    }
    face.normalWidth = width == FC_WIDTH_NORMAL;
    faces.push_back(std::move(face));
  }
  return faces;
}

}  // namespace vorn
