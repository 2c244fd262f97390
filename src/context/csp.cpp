/*
 * Turns a JSON object of directives into the text of one header: fromJson keeps each name with its
 * source text, and policyHeader splits those texts again, extends script-src with the page's
 * hashes and joins the directives with "; ".
 */
#include "context/csp.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "context/asset_table.h"

namespace vorn {
namespace {

std::vector<std::string> splitSources(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string s; in >> s;) out.push_back(std::move(s));
  return out;
}

}  // namespace

// Malformed JSON or a directive value that is not text throws instead of giving a partial policy.
SecurityPolicy SecurityPolicy::fromJson(std::string_view json) {
  SecurityPolicy policy;
  const auto parsed = nlohmann::json::parse(json);
  for (const auto& [name, sources] : parsed.items()) {
    policy.directives.emplace_back(name, sources.get<std::string>());
  }
  return policy;
}

std::string policyHeader(const SecurityPolicy& policy, const AssetTable& table,
                         std::string_view pageKey) {
  const auto hashes = table.scriptHashes(pageKey);
  std::string header;
  for (const auto& [name, text] : policy.directives) {
    auto sources = splitSources(text);
    // Hashes go only into a configured script-src; no directive is created for them.
    if (name == "script-src") sources.insert(sources.end(), hashes.begin(), hashes.end());
    if (!header.empty()) header += "; ";
    header += name;
    for (const auto& s : sources) {
      header += ' ';
      header += s;
    }
  }
  return header;
}

}  // namespace vorn
