#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vorn {

// Build settings that the grant data names by placeholder.
struct ScopeHosts {
  std::string serviceOrigin;    // {service_origin}: "https://api.vornkits.app", or a stand-in
                                // such as "https://127.0.0.1:8443"
  std::string statsOrigin;      // {stats_origin}: the statistics collection origin
  std::string webOrigin;        // {web_origin}: the web site, e.g. "https://vornkits.app"
  std::string webDomain;        // {web_domain}: the domain whose subdomains links may open
  std::string converterOrigin;  // {converter_origin}: the conversion service, or a stand-in
  std::string appOrigin = "vorn://localhost";  // the only origin whose pages are "local"
};

struct UrlScopeEntry {
  std::string url;  // a pattern text, placeholders already replaced
};

struct UrlScope {
  std::vector<UrlScopeEntry> allow;
  std::vector<UrlScopeEntry> deny;
};

struct CommandGrant {
  std::vector<std::string> windows;   // glob patterns over the calling window's label
  std::vector<std::string> webviews;  // glob patterns over the calling web view's label
  std::optional<int> scope;           // number of a command scope; every grant is local-only
};

struct CommandDecision {
  bool allowed = false;
  std::string refusal;    // "Command <key> not allowed by ACL" when refused
  UrlScope commandScope;  // union of the scopes of every grant that matched
  UrlScope globalScope;   // the command's group's scope, empty for most groups

  explicit operator bool() const { return allowed; }
  // Command and global entries together, as the URL checks below take them.
  UrlScope effectiveScope() const;
};

class CommandGrantTable {
 public:
  using Commands = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

  // Parses the grant data (config/grants.json) and replaces its host placeholders. Fails on
  // malformed data, a scope number that does not exist, an HTTP pattern that does not parse,
  // or settings that are not a plain origin / host name.
  static Result<CommandGrantTable> fromJson(std::string_view jsonText, const ScopeHosts& hosts);

  // The permission check for a host-service command from the page.
  CommandDecision checkCommand(std::string_view key, std::string_view windowLabel,
                               std::string_view webviewLabel, std::string_view origin) const;

  const Commands& commands() const { return commands_; }
  std::size_t grantCount() const;

 private:
  CommandGrantTable() = default;

  Commands commands_;
  std::map<int, UrlScope> scopes_;
  std::map<std::string, UrlScope, std::less<>> globalScopes_;  // by service group
  std::string appOrigin_;
};

struct UrlCheck {
  bool allowed = false;
  std::string refusal;
  explicit operator bool() const { return allowed; }
};

// HTTP service: the URL must match an allow entry (URL patterns) and no deny entry.
UrlCheck httpUrlAllowed(const UrlScope& scope, std::string_view url);

// Opener: the same rule with glob patterns over the whole URL text. The scheme is compared
// in lower case, as schemes are case-insensitive.
UrlCheck openerUrlAllowed(const UrlScope& scope, std::string_view url);

}  // namespace vorn
