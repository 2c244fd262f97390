#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// The URIs of a text/uri-list: one per line (CRLF, or LF alone), lines starting with '#'
// are comments, blank lines are skipped. The text ends at a NUL, as selection data may.
std::vector<std::string> uriListEntries(std::string_view text);

// The local path a file URI names ("file:///p", "file://localhost/p", "file:/p"),
// percent-decoded; empty with `refusal` set when the URI names no file on this machine.
struct LocalFileUri {
  std::string path;
  std::string refusal;
};
LocalFileUri localPathOfUri(std::string_view uri);

}  // namespace vorn
