/*
 * Tables pin down two decisions: what happens to an address a frame wants to open, and whether a
 * response may be shown once its facts are known. The first has four outcomes, the second is a
 * plain yes or no that also weighs the kind of frame, the content type and the attachment flag.
 */
#include "services/navigation_policy.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

using Verdict = NavigationVerdict;

// The host must match exactly, so a longer name or an added port is refused. A blob address is
// judged by the origin inside it, and a scheme counts in any case, as HTTP shows.
TEST(NavigationPolicy, FramesShowOurPagesAndSamePageDocuments) {
  const struct {
    const char* uri;
    Verdict verdict;
  } cases[] = {
      {"vorn://localhost/index.html", Verdict::kShow},
      {"vorn://localhost/", Verdict::kShow},
      {"vorn://localhost", Verdict::kShow},
      {"vorn://localhost/#/settings", Verdict::kShow},
      {"vorn://localhost.example.org/", Verdict::kRefuse},
      {"vorn://localhost:8080/", Verdict::kRefuse},
      {"vorn://other/", Verdict::kRefuse},
      {"about:blank", Verdict::kShowInFrameOnly},
      {"about:srcdoc", Verdict::kShowInFrameOnly},
      {"blob:vorn://localhost/0d3c9a1e-5f11-4d43-9a51-0a8f3f2b1c77", Verdict::kShowInFrameOnly},
      {"blob:null/0d3c9a1e", Verdict::kRefuse},
      {"blob:https://example.org/0d3c9a1e", Verdict::kRefuse},
      {"about:config", Verdict::kRefuse},
      {"data:text/html,<p>x", Verdict::kRefuse},
      {"file:///etc/hostname", Verdict::kRefuse},
      {"javascript:alert(1)", Verdict::kRefuse},
      {"ipc://localhost/session_get", Verdict::kRefuse},
      {"https://example.org/", Verdict::kOpenExternally},
      {"HTTP://example.org/", Verdict::kOpenExternally},
      {"mailto:a@b.c", Verdict::kOpenExternally},
      {"tel:+4912345", Verdict::kOpenExternally},
      {"", Verdict::kRefuse},
  };
  for (const auto& c : cases) EXPECT_EQ(navigationVerdict(c.uri), c.verdict) << c.uri;
}

TEST(NavigationPolicy, TheMainFrameShowsOnlyOurPagesAndNothingBecomesADownload) {
  // The three flags are main frame, supported type and attachment. Neighbouring rows often differ
  // in one of them: the same blob is shown in a subframe, but not in the main frame, as an
  // attachment or with an unsupported type.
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
