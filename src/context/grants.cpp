/*
 * Loads the grant data into a CommandGrantTable, then answers from it whether a page may run a
 * command and which URLs are in scope. Loading checks the settings, reads the numbered scopes and
 * the group scopes with placeholders filled in, and reads the commands last because their grants
 * refer to scope numbers; the first error ends it without a table. checkCommand returns a decision
 * carrying the scopes that apply, and effectiveScope joins them into the form that httpUrlAllowed
 * and openerUrlAllowed take. Those checks change no stored state, and a URL that matches no allow
 * entry is refused.
 */
#include "context/grants.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "context/glob.h"
#include "context/url_pattern.h"

namespace vorn {
namespace {

using json = nlohmann::json;

constexpr std::string_view kKeyPrefix = "plugin:";

// Takes the part between the prefix and the first bar: "plugin:http|fetch" gives "http". A missing
// prefix or bar, or nothing on either side of the bar, gives nullopt. The result is a view into
// the key, so it is valid only as long as the key's text is.
std::optional<std::string_view> groupOf(std::string_view key) {
  if (!key.starts_with(kKeyPrefix)) return std::nullopt;
  key.remove_prefix(kKeyPrefix.size());
  const std::size_t bar = key.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == key.size()) return std::nullopt;
  return key.substr(0, bar);
}

// Accepts lower-case letters, digits, "-" and "." only. A "*" or "/" in the setting would
// otherwise become part of every pattern that names {web_domain}.
bool isPlainHost(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// "scheme://host[:port]" and nothing more, so a setting cannot widen a pattern.
bool isPlainOrigin(std::string_view origin) {
  const Result<ParsedUrl> parsed = parseUrl(origin);
  if (!parsed) return false;
  const std::size_t hostStart = origin.find("//") + 2;
  return origin.find_first_of("/?#", hostStart) == std::string_view::npos;
}

Result<std::string> expandPlaceholders(std::string_view text, const ScopeHosts& hosts) {
  const std::pair<std::string_view, const std::string*> names[] = {
      {"{service_origin}", &hosts.serviceOrigin}, {"{converter_origin}", &hosts.converterOrigin},
      {"{stats_origin}", &hosts.statsOrigin},     {"{web_origin}", &hosts.webOrigin},
      {"{web_domain}", &hosts.webDomain},
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '{') {
      out += text[i++];
      continue;
    }
    bool replaced = false;
    for (const auto& [name, value] : names) {
      if (text.substr(i).starts_with(name)) {
        out += *value;
        i += name.size();
        replaced = true;
        break;
      }
    }
    // A "{" that starts no known name is an error, so a misspelt placeholder stops loading instead
    // of staying in a pattern as literal text.
    if (!replaced)
      return Result<std::string>::failure("unknown placeholder in " + std::string(text));
  }
  return Result<std::string>::success(std::move(out));
}

// Refuses the whole list if one item is not text; the name in "what" only serves the error
// message. An empty list is accepted.
Result<std::vector<std::string>> stringList(const json& value, const char* what) {
  using R = Result<std::vector<std::string>>;
  if (!value.is_array()) return R::failure(std::string(what) + " must be a list");
  std::vector<std::string> out;
  for (const json& item : value) {
    if (!item.is_string()) return R::failure(std::string(what) + " must hold texts");
    out.push_back(item.get<std::string>());
  }
  return R::success(std::move(out));
}

// Reads the "allow" and "deny" lists of one scope. A list that is absent stays empty: no allow
// entries means that the scope by itself permits no URL, and no deny entries means that it
// excludes none.
Result<UrlScope> parseScope(const json& value, const ScopeHosts& hosts) {
  using R = Result<UrlScope>;
  if (!value.is_object()) return R::failure("a scope must be an object");
  UrlScope scope;
  for (const auto& [listName, target] :
       {std::pair{"allow", &scope.allow}, std::pair{"deny", &scope.deny}}) {
    const auto it = value.find(listName);
    if (it == value.end()) continue;
    if (!it->is_array()) return R::failure("scope lists must be lists");
    for (const json& entry : *it) {
      if (!entry.is_object() || entry.size() != 1 || !entry.contains("url") ||
          !entry["url"].is_string()) {
        return R::failure("a scope entry must be an object with one text key url");
      }
      const std::string text = entry["url"].get<std::string>();
      // This has to come before the expansion. With an empty statistics origin,
      // "{stats_origin}/collect" would otherwise turn into "/collect", a pattern without scheme or
      // host.
      if (hosts.statsOrigin.empty() && text.find("{stats_origin}") != std::string::npos) continue;
      Result<std::string> url = expandPlaceholders(text, hosts);
      if (!url) return R::failure(url.error());
      target->push_back({std::move(url).value()});
    }
  }
  return R::success(std::move(scope));
}

Result<CommandGrant> parseGrant(const json& value) {
  using R = Result<CommandGrant>;
  if (!value.is_object()) return R::failure("a grant must be an object");
  CommandGrant grant;
  // An absent list counts as an empty one, which matches no label. A grant therefore needs at
  // least one pattern in either list before it can apply to a caller.
  Result<std::vector<std::string>> windows =
      stringList(value.value("windows", json::array()), "windows");
  Result<std::vector<std::string>> webviews =
      stringList(value.value("webviews", json::array()), "webviews");
  if (!windows) return R::failure(windows.error());
  if (!webviews) return R::failure(webviews.error());
  grant.windows = std::move(windows).value();
  grant.webviews = std::move(webviews).value();
  // Remote pages are never granted anything, so "local" is the only context the data may say.
  if (value.value("context", json()) != "local") return R::failure("grant context must be local");
  if (value.contains("scope")) {
    const json& scope = value["scope"];
    if (!scope.is_number_integer()) return R::failure("grant scope must be a number");
    // The number is read as a wide integer and range-checked before it is narrowed to int, so a
    // huge value is refused and cannot wrap round to the number of an existing scope.
    const auto number = scope.get<long long>();
    if (number < 0 || number > 1'000'000) return R::failure("grant scope out of range");
    grant.scope = static_cast<int>(number);
  }
  return R::success(std::move(grant));
}

void append(std::vector<UrlScopeEntry>& to, const std::vector<UrlScopeEntry>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

bool anyMatch(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return globMatch(pattern, label); });
}

}  // namespace

// Merges both scopes without removing duplicates, which do not change the outcome of a check.
// Because a deny match outweighs an allow match, a deny entry from either scope also cuts into
// what the other one allows.
UrlScope CommandDecision::effectiveScope() const {
  UrlScope out = commandScope;
  append(out.allow, globalScope.allow);
  append(out.deny, globalScope.deny);
  return out;
}

// Settings are checked before any data is read, since their text is pasted into patterns. Scopes
// must be loaded before commands, because each grant's scope number is looked up while the
// commands are read.
Result<CommandGrantTable> CommandGrantTable::fromJson(std::string_view jsonText,
                                                      const ScopeHosts& hosts) {
  using R = Result<CommandGrantTable>;
  if (!isPlainOrigin(hosts.serviceOrigin)) return R::failure("invalid service origin setting");
  if (!isPlainOrigin(hosts.converterOrigin)) {
    return R::failure("invalid conversion origin setting");
  }
  // An empty statistics origin turns statistics off: its scope entries are left out below.
  if (!hosts.statsOrigin.empty() && !isPlainOrigin(hosts.statsOrigin)) {
    return R::failure("invalid statistics origin setting");
  }
  if (!isPlainOrigin(hosts.webOrigin)) return R::failure("invalid web origin setting");
  if (!isPlainHost(hosts.webDomain)) return R::failure("invalid web domain setting");
  if (hosts.appOrigin.empty()) return R::failure("invalid app origin setting");

  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // fails the next test.
  const json doc = json::parse(jsonText, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return R::failure("grant data is not a JSON object");

  CommandGrantTable table;
  table.appOrigin_ = hosts.appOrigin;

  const json scopes = doc.value("scopes", json::object());
  if (!scopes.is_object()) return R::failure("scopes must be an object");
  for (const auto& [name, value] : scopes.items()) {
    // At most six digits keeps std::stoi within the range of int, and the digit test leaves it
    // nothing to throw on. Leading zeros do not make a different number: "007" and "7" both fill
    // scope 7, and the one read later replaces the other.
    if (name.empty() || name.size() > 6 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return R::failure("scope numbers must be decimal: " + name);
    }
    Result<UrlScope> scope = parseScope(value, hosts);
    if (!scope) return R::failure("scope " + name + ": " + scope.error());
    table.scopes_[std::stoi(name)] = std::move(scope).value();
  }

  const json globals = doc.value("globalScopes", json::object());
  if (!globals.is_object()) return R::failure("globalScopes must be an object");
  for (const auto& [group, value] : globals.items()) {
    Result<UrlScope> scope = parseScope(value, hosts);
    if (!scope) return R::failure("global scope " + group + ": " + scope.error());
    table.globalScopes_[group] = std::move(scope).value();
  }

  const json commands = doc.value("commands", json());
  if (!commands.is_object()) return R::failure("commands must be an object");
  // Collects the scopes used by commands of the "http" group, as only these must parse as URL
  // patterns. Scopes used by other groups may hold plain globs such as "mailto:*", which
  // UrlPattern::parse would refuse.
  std::set<int> httpScopes;
  for (const auto& [key, grants] : commands.items()) {
    const std::optional<std::string_view> group = groupOf(key);
    if (!group) return R::failure("malformed command key: " + key);
    if (!grants.is_array() || grants.empty()) return R::failure(key + ": needs a list of grants");
    std::vector<CommandGrant>& list = table.commands_[key];
    for (const json& value : grants) {
      Result<CommandGrant> grant = parseGrant(value);
      if (!grant) return R::failure(key + ": " + grant.error());
      if (grant->scope) {
        // checkCommand relies on this test: it fetches scopes with at(), which would throw for a
        // number that is not in the table.
        if (!table.scopes_.contains(*grant->scope)) {
          return R::failure(key + ": unknown scope " + std::to_string(*grant->scope));
        }
        if (*group == "http") httpScopes.insert(*grant->scope);
      }
      list.push_back(std::move(grant).value());
    }
  }

  // HTTP entries are URL patterns; a malformed one must stop the build, not refuse at run time.
  for (int number : httpScopes) {
    const UrlScope& scope = table.scopes_.at(number);
    for (const auto* entries : {&scope.allow, &scope.deny}) {
      for (const UrlScopeEntry& entry : *entries) {
        const Result<UrlPattern> pattern = UrlPattern::parse(entry.url);
        if (!pattern) return R::failure("scope " + std::to_string(number) + ": " + pattern.error());
      }
    }
  }
  return R::success(std::move(table));
}

std::size_t CommandGrantTable::grantCount() const {
  std::size_t count = 0;
  for (const auto& [key, grants] : commands_) count += grants.size();
  return count;
}

// The refusal text is set first, so each early return is a finished refusal. A command passes when
// its key is known, the origin equals the app origin exactly, and at least one grant matches the
// caller.
CommandDecision CommandGrantTable::checkCommand(std::string_view key, std::string_view windowLabel,
                                                std::string_view webviewLabel,
                                                std::string_view origin) const {
  CommandDecision decision;
  decision.refusal = "Command " + std::string(key) + " not allowed by ACL";
  const auto found = commands_.find(key);
  if (found == commands_.end()) return decision;
  if (origin != appOrigin_) return decision;

  // A set, so that two matching grants with the same scope number add its entries once.
  std::set<int> scopeNumbers;
  bool kept = false;
  for (const CommandGrant& grant : found->second) {
    // One matching label is enough: a grant with windows "main" and no webviews applies to any web
    // view inside the window "main".
    if (!anyMatch(grant.windows, windowLabel) && !anyMatch(grant.webviews, webviewLabel)) {
      continue;
    }
    kept = true;
    // A grant without a scope still permits the command but contributes no URL entries.
    if (grant.scope) scopeNumbers.insert(*grant.scope);
  }
  if (!kept) return decision;

  decision.allowed = true;
  decision.refusal.clear();
  for (int number : scopeNumbers) {
    const UrlScope& scope = scopes_.at(number);
    append(decision.commandScope.allow, scope.allow);
    append(decision.commandScope.deny, scope.deny);
  }
  // Dereferencing groupOf is valid here because the key was found in commands_, and loading stores
  // only keys that groupOf accepts.
  if (const auto global = globalScopes_.find(*groupOf(key)); global != globalScopes_.end()) {
    decision.globalScope = global->second;
  }
  return decision;
}

UrlCheck httpUrlAllowed(const UrlScope& scope, std::string_view url) {
  const auto matchesAny = [](const std::vector<UrlScopeEntry>& entries, const ParsedUrl& parsed) {
    return std::any_of(entries.begin(), entries.end(), [&](const UrlScopeEntry& entry) {
      const Result<UrlPattern> pattern = UrlPattern::parse(entry.url);
      return pattern && pattern->matches(parsed);
    });
  };
  const Result<ParsedUrl> parsed = parseUrl(url);
  if (parsed && matchesAny(scope.allow, parsed.value()) &&
      !matchesAny(scope.deny, parsed.value())) {
    return {true, {}};
  }
  return {false, "url not allowed on the configured scope: " + std::string(url)};
}

namespace {

// A space or a control character (C0, DEL, or C1 in UTF-8): no link the program opens has one,
// and the opener's handler may read one as the end of the URL or the start of an option.
std::optional<std::size_t> oddCharacterAt(std::string_view url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c == 0x7f) return i;
    // C1 controls are U+0080 to U+009F, in UTF-8 the byte C2 followed by 80 to 9F. Testing both
    // bytes lets other characters that start with C2 through, such as U+00A9, which is C2 A9.
    if (c == 0xc2 && i + 1 < url.size() && static_cast<unsigned char>(url[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(url[i + 1]) <= 0x9f) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

UrlCheck openerUrlAllowed(const UrlScope& scope, std::string_view url) {
  if (const auto at = oddCharacterAt(url)) {
    return {false, "url not opened: it holds a space or a control character at position " +
                       std::to_string(*at)};
  }
  std::string text(url);
  const std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    std::transform(
        text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), text.begin(),
        [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  }
  // Globs run over the raw text with no URL parsing, which lets an entry cover links without a
  // host, such as "mailto:*".
  const auto matchesAny = [&](const std::vector<UrlScopeEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const UrlScopeEntry& entry) { return globMatch(entry.url, text); });
  };
  if (matchesAny(scope.allow) && !matchesAny(scope.deny)) return {true, {}};
  return {false, "url not allowed by the opener scope: " + std::string(url)};
}

}  // namespace vorn
