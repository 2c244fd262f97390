#pragma once

#include <string_view>

namespace vorn {

// What the web view may do with a navigation it asks about.
enum class NavigationVerdict {
  kShow,             // a page of the program's own origin, in any frame
  kShowInFrameOnly,  // a same-page document (blank, srcdoc, the page's own blobs): frames only
  kOpenExternally,   // refused here; the system handler may open it if the user asked
  kRefuse,
};

// The program's own pages: vorn://localhost and everything under vorn://localhost/.
bool isAppPage(std::string_view uri);

// A navigation of any frame to `uri`. The web view cannot say which frame navigates, so
// kShowInFrameOnly is allowed there and the main frame is held to isAppPage by the
// response check and by the commit check.
NavigationVerdict navigationVerdict(std::string_view uri);

// A response the web view is about to show. Anything it cannot show would become a download,
// and the main frame shows nothing but the program's own pages.
struct ResponseFacts {
  std::string_view uri;
  bool mainFrame = false;
  bool mimeTypeSupported = false;
  bool attachment = false;  // Content-Disposition: attachment
};
bool responseMayShow(const ResponseFacts& response);

}  // namespace vorn
