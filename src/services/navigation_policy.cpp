/*
 * Classifies URIs by equality and prefix tests on the text, without parsing them or keeping state.
 * isAppPage is the narrowest test: navigationVerdict asks it first, and responseMayShow holds the
 * main frame to it while other frames get the wider verdict.
 */
#include "services/navigation_policy.h"

#include <array>
#include <string>

#include "common/text.h"

namespace vorn {
namespace {

constexpr std::string_view kOrigin = "vorn://localhost";

}  // namespace

bool isAppPage(std::string_view uri) {
  return uri == kOrigin ||
         (uri.starts_with(kOrigin) && uri.size() > kOrigin.size() && uri[kOrigin.size()] == '/');
}

NavigationVerdict navigationVerdict(std::string_view uri) {
  if (isAppPage(uri)) return NavigationVerdict::kShow;
  // Exactly these: "about:blank#x" or "about:blank?x" are the same documents, but nothing of
  // ours makes them.
  if (uri == "about:blank" || uri == "about:srcdoc" || uri.starts_with("blob:vorn://localhost/")) {
    return NavigationVerdict::kShowInFrameOnly;
  }
  static constexpr std::array<std::string_view, 4> kExternal = {
      "http:", "https:", "mailto:", "tel:"};
  for (const auto scheme : kExternal) {
    if (startsWithNoCase(uri, scheme)) return NavigationVerdict::kOpenExternally;
  }
  return NavigationVerdict::kRefuse;
}

bool responseMayShow(const ResponseFacts& response) {
  if (!response.mimeTypeSupported || response.attachment) return false;
  // Stricter than the verdict below: "about:blank" can show in a subframe but not here.
  if (response.mainFrame) return isAppPage(response.uri);
  const NavigationVerdict verdict = navigationVerdict(response.uri);
  return verdict == NavigationVerdict::kShow || verdict == NavigationVerdict::kShowInFrameOnly;
}

}  // namespace vorn
