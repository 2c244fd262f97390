#include "services/navigation_policy.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

using V = NavigationVerdict;

TEST(NavigationPolicy, FramesShowOurPagesAndSamePageDocuments) {
  const struct {
    const char* uri;
    V verdict;
  } cases[] = {
      {"vorn://localhost/index.html", V::kShow},
      {"vorn://localhost/", V::kShow},
      {"vorn://localhost", V::kShow},
      {"vorn://localhost/#/settings", V::kShow},
      {"vorn://localhost.example.org/", V::kRefuse},
      {"vorn://localhost:8080/", V::kRefuse},
      {"vorn://other/", V::kRefuse},
      {"about:blank", V::kShowInFrameOnly},
      {"about:srcdoc", V::kShowInFrameOnly},
      {"blob:vorn://localhost/0d3c9a1e-5f11-4d43-9a51-0a8f3f2b1c77", V::kShowInFrameOnly},
      {"blob:null/0d3c9a1e", V::kRefuse},
      {"blob:https://example.org/0d3c9a1e", V::kRefuse},
      {"about:config", V::kRefuse},
      {"data:text/html,<p>x", V::kRefuse},
      {"file:///etc/hostname", V::kRefuse},
      {"javascript:alert(1)", V::kRefuse},
      {"ipc://localhost/session_get", V::kRefuse},
      {"https://example.org/", V::kOpenExternally},
      {"HTTP://example.org/", V::kOpenExternally},
      {"mailto:a@b.c", V::kOpenExternally},
      {"tel:+4912345", V::kOpenExternally},
      {"", V::kRefuse},
  };
  for (const auto& c : cases) EXPECT_EQ(navigationVerdict(c.uri), c.verdict) << c.uri;
}

TEST(NavigationPolicy, TheMainFrameShowsOnlyOurPagesAndNothingBecomesADownload) {
  const struct {
    ResponseFacts facts;
    bool shown;
  } cases[] = {
      {{"vorn://localhost/index.html", true, true, false}, true},
      {{"vorn://localhost/index.html", true, true, true}, false},
      {{"vorn://localhost/files/a.zip", true, false, false}, false},
      {{"blob:vorn://localhost/0d3c9a1e", true, true, false}, false},
      {{"about:blank", true, true, false}, false},
      {{"blob:vorn://localhost/0d3c9a1e", false, true, false}, true},
      {{"blob:vorn://localhost/0d3c9a1e", false, false, false}, false},
      {{"blob:vorn://localhost/0d3c9a1e", false, true, true}, false},
      {{"vorn://localhost/print.html", false, true, false}, true},
      {{"https://example.org/", false, true, false}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(responseMayShow(c.facts), c.shown)
        << c.facts.uri << " main=" << c.facts.mainFrame
        << " supported=" << c.facts.mimeTypeSupported << " attachment=" << c.facts.attachment;
  }
}

}  // namespace
}  // namespace vorn
