/*
 * Judges whether the desktop's interface font is usable and picks the font files the host serves
 * to the page. facesToServe filters fontconfig's listing, gives up with an empty result at the
 * first face that cannot be served, and marks as eager the files that CSS weight matching picks
 * for the interface's own weights. servedFaceIndex reads the number back out of a served address
 * but knows nothing of the list, so its caller must check the range. The functions share no state.
 */
#include "common/system_face.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>
#include <string_view>

namespace vorn {
namespace {

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The unsigned char parameters matter: std::tolower is undefined for negative values, which
  // bytes above 0x7F would become as a signed char.
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view end) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the ending.
  return text.size() >= end.size() &&
         equalIgnoringAsciiCase(text.substr(text.size() - end.size()), end);
}

// A face file read at every start; the faces of an interface family are far smaller.
constexpr std::uintmax_t kMostBytesPerFace = 8U << 20;

// The weights the interface's style sheet draws with, besides its rare 200.
constexpr double kInterfaceWeights[] = {400, 500, 600, 700, 800};

// The face CSS font matching takes for `weight` among `faces` (all of one style).
const FaceFile* pickByWeight(const std::vector<const FaceFile*>& faces, double weight) {
  // A face whose range covers the weight wins at once; where ranges overlap, the first listed is
  // taken.
  for (const FaceFile* face : faces) {
    if (face->weightMin <= weight && weight <= face->weightMax) return face;
  }
  // The lower bound is exclusive and the limit inclusive. The strict comparison keeps the first
  // listed of equal faces.
  const auto nearestAbove = [&](double from, double limit) -> const FaceFile* {
    const FaceFile* best = nullptr;
    for (const FaceFile* face : faces) {
      if (face->weightMin > from && face->weightMin <= limit &&
          (best == nullptr || face->weightMin < best->weightMin)) {
        best = face;
      }
    }
    return best;
  };
  const auto nearestBelow = [&](double from) -> const FaceFile* {
    const FaceFile* best = nullptr;
    for (const FaceFile* face : faces) {
      if (face->weightMax < from && (best == nullptr || face->weightMax > best->weightMax)) {
        best = face;
      }
    }
    return best;
  };
  constexpr double kAny = 10000;
  const FaceFile* picked = nullptr;
  // For 400 to 500, CSS looks up to 500 first, then below, then above 500. With faces 400 and 700,
  // weight 500 finds nothing up to 500 and falls back to 400, while 600 goes upward to 700.
  if (weight >= 400 && weight <= 500) {
    picked = nearestAbove(weight, 500);
    if (picked == nullptr) picked = nearestBelow(weight);
    if (picked == nullptr) picked = nearestAbove(500, kAny);
  } else if (weight < 400) {
    picked = nearestBelow(weight);
    if (picked == nullptr) picked = nearestAbove(weight, kAny);
  } else {
    picked = nearestAbove(weight, kAny);
    if (picked == nullptr) picked = nearestBelow(weight);
  }
  return picked;
}

std::string weightDescriptor(const FaceFile& face) {
  const auto text = [](double w) { return std::to_string(static_cast<int>(std::lround(w))); };
  // Comparing the rounded ends writes a range from 399.8 to 400.2 as "400", not "400 400".
  if (std::lround(face.weightMin) == std::lround(face.weightMax)) return text(face.weightMin);
  return text(face.weightMin) + " " + text(face.weightMax);
}

}  // namespace

bool systemFaceInstalled(const SystemFaceMatch& match) {
  // Without a configured name there is nothing to compare with, so even a strong family does not
  // count.
  if (match.configured.empty()) return false;
  return std::ranges::any_of(match.matched, [&](const SystemFaceMatch::Family& family) {
    return family.strong || equalIgnoringAsciiCase(family.name, match.configured);
  });
}

std::vector<ServedFace> facesToServe(const std::vector<FaceFile>& listed) {
  constexpr unsigned kFaceInFile = 0xFFFF;
  // An instance such as index 0x20000 may be dropped only if its file is also listed with index 0
  // and normal width. Otherwise it goes on to the checks below, where its nonzero index refuses
  // the whole family.
  const auto variableFontListed = [&](const FaceFile& instance) {
    return std::ranges::any_of(listed, [&](const FaceFile& f) {
      return f.path == instance.path && f.index == 0 && f.normalWidth;
    });
  };
  std::vector<const FaceFile*> kept;
  std::set<std::string> paths;
  for (const FaceFile& face : listed) {
    if (!face.normalWidth) continue;
    // A variable font's named instance is drawn from the variable font, listed on its own.
    if ((face.index & ~kFaceInFile) != 0 && (face.index & kFaceInFile) == 0 &&
        variableFontListed(face)) {
      continue;
    }
    // A web font address names a whole file: a face inside a collection cannot be named.
    const bool webFormat = face.format == "TrueType" || face.format == "CFF";
    const bool collection = endsWithIgnoringAsciiCase(face.path, ".ttc") ||
                            endsWithIgnoringAsciiCase(face.path, ".otc");
    if (!webFormat || collection || face.index != 0 || face.path.empty() ||
        face.bytes > kMostBytesPerFace || face.weightMin > face.weightMax) {
      return {};
    }
    // A path listed twice is served once, with the weights and style of its first entry.
    if (paths.insert(face.path).second) kept.push_back(&face);
  }
  std::vector<const FaceFile*> upright;
  std::ranges::copy_if(kept, std::back_inserter(upright),
                       [](const FaceFile* f) { return !f->italic; });
  if (upright.empty()) return {};

  // One file may answer several weights: a variable font from 100 to 900 is picked five times but
  // enters the set once. Only upright faces are offered here, so italics are never eager.
  std::set<const FaceFile*> eager;
  for (double weight : kInterfaceWeights) eager.insert(pickByWeight(upright, weight));

  std::vector<ServedFace> served;
  for (const FaceFile* face : kept) {
    served.push_back({face->path, weightDescriptor(*face), face->italic, eager.contains(face),
                      face->format == "CFF" ? "font/otf" : "font/ttf"});
  }
  return served;
}

std::optional<std::size_t> servedFaceIndex(std::string_view path) {
  constexpr std::string_view kPrefix = "/system-face/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  const std::string_view digits = path.substr(kPrefix.size());
  // Refusing leading zeros gives each index a single spelling: "0" is accepted, "07" is not.
  if (digits.empty() || digits.size() > 4 || (digits.size() > 1 && digits.front() == '0')) {
    return std::nullopt;
  }
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // from_chars stops quietly at the first non-digit, so the end check is what refuses "1a".
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return index;
}

}  // namespace vorn
