#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

class AssetTable;

// Directive name to its sources, one text of space-separated source expressions each.
struct SecurityPolicy {
  std::vector<std::pair<std::string, std::string>> directives;

  static SecurityPolicy fromJson(std::string_view json);
};

// The Content-Security-Policy header of a page: the configured directives with every script
// hash of the table appended to script-src.
std::string policyHeader(const SecurityPolicy& policy, const AssetTable& table,
                         std::string_view pageKey);

}  // namespace vorn
