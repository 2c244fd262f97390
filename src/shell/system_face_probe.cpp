#include "shell/system_face_probe.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace vorn {

SystemFaceMatch probeSystemFace() {
  SystemFaceMatch result;
  const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                        FcPatternDestroy);
  if (!pattern) return result;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("system-ui"));
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return result;
  FcDefaultSubstitute(pattern.get());

  FcChar8* configured = nullptr;
  if (FcPatternGetString(pattern.get(), FC_FAMILY, 0, &configured) == FcResultMatch) {
    result.configured = reinterpret_cast<const char*>(configured);
  }
  FcResult status = FcResultNoMatch;
  const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> font(
      FcFontMatch(nullptr, pattern.get(), &status), FcPatternDestroy);
  if (!font) return result;
  FcValue value{};
  FcValueBinding binding = FcValueBindingWeak;
  for (int i = 0;
       FcPatternGetWithBinding(font.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type != FcTypeString) continue;
    result.matched.push_back(
        {reinterpret_cast<const char*>(value.u.s), binding == FcValueBindingStrong});
  }
  return result;
}

}  // namespace vorn
