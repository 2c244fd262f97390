/*
 * Checks the command grants in config/grants.json and the address scopes they carry. fromJson()
 * builds a table and fills the configured hosts into its patterns; checkCommand() decides by key,
 * window, web view and origin and gathers the scopes of the matching grants; the effective scope
 * then goes to httpUrlAllowed() or openerUrlAllowed(), which judge one address. Some tests use the
 * production hosts, others small tables written in place or local hosts. The last group checks
 * what buildApplicationContext() tells the page about the same services.
 */
#include "context/grants.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "context/application_context.h"
#include "test_support.h"

namespace vorn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Finds the source tree through VORN_SOURCE_DIR when the build defines it, and otherwise from this
// file's own path, two folders above the one it lies in. The tests thus read the real grants and
// not a copy.
std::string grantData() {
#ifdef VORN_SOURCE_DIR
  const std::filesystem::path base = VORN_SOURCE_DIR;
#else
  const std::filesystem::path base =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
#endif
  const std::string text = testing::readText((base / "config" / "grants.json").string());
  EXPECT_FALSE(text.empty()) << "config/grants.json not found under " << base;
  return text;
}

// The values are filled in by position, so they depend on the order of the fields in ScopeHosts.
// The fourth is a bare host name; the others are origins with a scheme.
ScopeHosts productionHosts() {
  return {"https://api.vornkits.app", "https://www.google-analytics.com", "https://vornkits.app",
          "vornkits.app", "https://convert.vornkits.app"};
}

CommandGrantTable loadTable(const ScopeHosts& hosts = productionHosts()) {
  Result<CommandGrantTable> table = CommandGrantTable::fromJson(grantData(), hosts);
  EXPECT_TRUE(table.ok()) << table.error();
  return std::move(table).value();
}

// Keeps the order of the entries, which the tests rely on when they compare whole lists or look at
// the first and last one.
std::vector<std::string> urls(const std::vector<UrlScopeEntry>& entries) {
  std::vector<std::string> out;
  for (const UrlScopeEntry& entry : entries) out.push_back(entry.url);
  return out;
}

class GrantTableTest : public ::testing::Test {
 protected:
  // Window, web view and origin are fixed to those of the app's own page, so in the tests that use
  // this only the key varies.
  CommandDecision fromMain(std::string_view key) const {
    return table_.checkCommand(key, "main", "main", "vorn://localhost");
  }
  CommandGrantTable table_ = loadTable();
};

TEST_F(GrantTableTest, HoldsEveryKeyAndGrantBoundToTheMainWindow) {
  // There are more grants than commands because a key can have several, as the opener's open_url
  // does. Both counts are exact, so a grant added to or taken from config/grants.json has to be
  // matched here.
  EXPECT_THAT(table_.commands(), SizeIs(119));
  EXPECT_EQ(table_.grantCount(), 124u);
  for (const auto& [key, grants] : table_.commands()) {
    for (const CommandGrant& grant : grants) {
      EXPECT_THAT(grant.windows, ElementsAre("main")) << key;
      // With no web view patterns, only the window name can make a grant match.
      EXPECT_THAT(grant.webviews, IsEmpty()) << key;
    }
  }
}

struct CallCase {
  const char* key;
  const char* window;
  const char* origin;
  bool allowed;
};

TEST_F(GrantTableTest, ChecksKeyWindowAndOrigin) {
  // writ is refused although write_file begins with it, FS and Main because case counts, and
  // localhost.evil.example although it starts like the page's origin.
  const CallCase cases[] = {
      {"plugin:fs|write_file", "main", "vorn://localhost", true},
      {"plugin:fs|exists", "main", "vorn://localhost", true},
      {"plugin:process|restart", "main", "vorn://localhost", true},
      {"plugin:window|start_dragging", "main", "vorn://localhost", true},
      {"plugin:app|version", "main", "vorn://localhost", true},
      {"plugin:updater|download_and_install", "main", "vorn://localhost", true},
      {"plugin:process|exit", "main", "vorn://localhost", false},
      {"plugin:fs|read_file", "main", "vorn://localhost", false},
      {"plugin:fs|writ", "main", "vorn://localhost", false},
      {"plugin:FS|write_file", "main", "vorn://localhost", false},
      {"session_get", "main", "vorn://localhost", false},
      {"", "main", "vorn://localhost", false},
      {"plugin:fs|write_file", "other", "vorn://localhost", false},
      {"plugin:fs|write_file", "Main", "vorn://localhost", false},
      {"plugin:fs|write_file", "", "vorn://localhost", false},
      {"plugin:fs|write_file", "main", "https://evil.example", false},
      {"plugin:fs|write_file", "main", "vorn://localhost.evil.example", false},
      {"plugin:fs|write_file", "main", "null", false},
      {"plugin:fs|write_file", "main", "", false},
  };
  for (const CallCase& c : cases) {
    // The web view stays main throughout, so the refused window names also show that a fitting web
    // view name does not help a grant that lists only windows.
    const CommandDecision decision = table_.checkCommand(c.key, c.window, "main", c.origin);
    EXPECT_EQ(decision.allowed, c.allowed) << c.key << " from " << c.window << " at " << c.origin;
    if (!c.allowed) {
      EXPECT_EQ(decision.refusal, "Command " + std::string(c.key) + " not allowed by ACL");
    }
  }
}

TEST_F(GrantTableTest, HttpCommandsCarryTheServicesAndCollectionPatterns) {
  for (const char* key : {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_cancel",
                          "plugin:http|fetch_read_body", "plugin:http|fetch_cancel_body"}) {
    const CommandDecision decision = fromMain(key);
    ASSERT_TRUE(decision.allowed) << key;
    EXPECT_THAT(urls(decision.commandScope.allow),
                ElementsAre("https://api.vornkits.app/*", "https://convert.vornkits.app/*",
                            "https://www.google-analytics.com/mp/collect*"))
        << key;
    EXPECT_THAT(decision.commandScope.deny, IsEmpty());
    EXPECT_THAT(decision.globalScope.allow, IsEmpty());
  }
}

TEST_F(GrantTableTest, OpenerUnitesBothGrantsWithTheGroupScope) {
  const CommandDecision open = fromMain("plugin:opener|open_url");
  ASSERT_TRUE(open.allowed);
  // The entries of both grants are joined in a fixed order, which is why the first two and the
  // last can be checked by position. The four patterns of the group stay apart in the global scope
  // until effectiveScope() brings them in.
  EXPECT_THAT(urls(open.commandScope.allow), SizeIs(12));
  EXPECT_EQ(urls(open.commandScope.allow).front(), "https://vornkits.app/*");
  EXPECT_EQ(urls(open.commandScope.allow)[1], "https://*.vornkits.app/*");
  EXPECT_EQ(urls(open.commandScope.allow).back(), "mailto:*");
  EXPECT_THAT(urls(open.globalScope.allow),
              ElementsAre("mailto:*", "tel:*", "http://*", "https://*"));

  const CommandDecision reveal = fromMain("plugin:opener|reveal_item_in_dir");
  ASSERT_TRUE(reveal.allowed);
  // A command without entries of its own still gets the four patterns of its group.
  EXPECT_THAT(reveal.commandScope.allow, IsEmpty());
  EXPECT_THAT(reveal.globalScope.allow, SizeIs(4));
}

TEST(GrantTableUnionTest, MatchingGrantsAddTheirScopesOnceEach) {
  // Two matching grants name scope 1, which must still be listed once; scope 2 comes in through
  // the pattern ma*. Scope 3 hangs on a window called other or a web view called view, so the
  // first call below, from main in main, does not get it.
  const char* data = R"({
    "commands": {"plugin:http|fetch": [
      {"windows": ["main"], "webviews": [], "context": "local", "scope": 1},
      {"windows": ["ma*"], "webviews": [], "context": "local", "scope": 2},
      {"windows": ["main"], "webviews": [], "context": "local", "scope": 1},
      {"windows": ["other"], "webviews": [], "context": "local", "scope": 3},
      {"windows": [], "webviews": ["view"], "context": "local", "scope": 3}]},
    "scopes": {
      "1": {"allow": [{"url": "https://one.example/*"}], "deny": []},
      "2": {"allow": [{"url": "https://two.example/*"}],
            "deny": [{"url": "https://two.example/private*"}]},
      "3": {"allow": [{"url": "https://three.example/*"}], "deny": []}}})";
  const Result<CommandGrantTable> table = CommandGrantTable::fromJson(data, productionHosts());
  ASSERT_TRUE(table.ok()) << table.error();

  const CommandDecision decision =
      table->checkCommand("plugin:http|fetch", "main", "main", "vorn://localhost");
  ASSERT_TRUE(decision.allowed);
  EXPECT_THAT(urls(decision.commandScope.allow),
              ElementsAre("https://one.example/*", "https://two.example/*"));
  EXPECT_THAT(urls(decision.commandScope.deny), ElementsAre("https://two.example/private*"));
  EXPECT_TRUE(httpUrlAllowed(decision.effectiveScope(), "https://two.example/x"));
  // The address also fits scope 2's allow entry for two.example, but the deny entry decides.
  EXPECT_FALSE(httpUrlAllowed(decision.effectiveScope(), "https://two.example/private/x"));

  // A web view pattern alone also keeps a grant.
  const CommandDecision byView =
      table->checkCommand("plugin:http|fetch", "none", "view", "vorn://localhost");
  // No window pattern fits none, so the fifth grant matches by its web view alone and brings in
  // scope 3 only.
  ASSERT_TRUE(byView.allowed);
  EXPECT_THAT(urls(byView.commandScope.allow), ElementsAre("https://three.example/*"));
}

TEST(GrantTableDataTest, RefusesMalformedDataAndSettings) {
  const std::string good = R"({"commands": {"plugin:http|fetch": [{"windows": ["main"],
      "webviews": [], "context": "local", "scope": 2}]},
      "scopes": {"2": {"allow": [{"url": "{service_origin}/*"}], "deny": []}}})";
  // Accepted first with the production hosts, so that the refusals at the end of the test are down
  // to the changed hosts and not to this text.
  ASSERT_TRUE(CommandGrantTable::fromJson(good, productionHosts()).ok());

  // Among the rows are a key with no grants, a context other than local, windows given as a plain
  // string, a scope number that is not defined, a placeholder the table does not know, a pattern
  // with alternatives in brackets, a scope name that is not a number and an entry that is not an
  // object.
  const char* badData[] = {
      "not json",
      "[]",
      R"({"commands": {"plugin:http|fetch": []}})",
      R"({"commands": {"http|fetch": [{"windows": ["main"], "context": "local"}]}})",
      R"({"commands": {"plugin:http|fetch": [{"windows": ["main"], "context": "remote"}]}})",
      R"({"commands": {"plugin:http|fetch": [{"windows": "main", "context": "local"}]}})",
      R"({"commands": {"plugin:http|fetch": [{"windows": ["main"], "context": "local",
          "scope": 9}]}})",
      R"({"commands": {"plugin:http|fetch": [{"windows": ["main"], "context": "local",
          "scope": 1}]}, "scopes": {"1": {"allow": [{"url": "{service_host}/*"}]}}})",
      R"({"commands": {"plugin:http|fetch": [{"windows": ["main"], "context": "local",
          "scope": 1}]}, "scopes": {"1": {"allow": [{"url": "https://(a|b).example/*"}]}}})",
      R"({"commands": {}, "scopes": {"x": {"allow": []}}})",
      R"({"commands": {}, "scopes": {"1": {"allow": ["https://a.example/*"]}}})",
  };
  for (const char* data : badData) {
    EXPECT_FALSE(CommandGrantTable::fromJson(data, productionHosts()).ok()) << data;
  }

  ScopeHosts withPath = productionHosts();
  withPath.serviceOrigin = "https://api.vornkits.app/v1";
  ScopeHosts wildcard = productionHosts();
  wildcard.statsOrigin = "https://*";
  ScopeHosts hostWithSlash = productionHosts();
  hostWithSlash.webDomain = "evil.example/x";
  ScopeHosts webWithPath = productionHosts();
  webWithPath.webOrigin = "https://vornkits.app/*";
  ScopeHosts noScheme = productionHosts();
  noScheme.serviceOrigin = "api.vornkits.app";
  for (const ScopeHosts& hosts : {withPath, wildcard, hostWithSlash, webWithPath, noScheme}) {
    EXPECT_FALSE(CommandGrantTable::fromJson(good, hosts).ok());
  }
}

struct UrlCase {
  const char* url;
  bool allowed;
};

TEST_F(GrantTableTest, HttpScopeReachesOnlyTheServiceAndTheCollectionEndpoint) {
  const UrlScope scope = fromMain("plugin:http|fetch").effectiveScope();
  const UrlCase cases[] = {
      {"https://api.vornkits.app/auth/start?email=a%40b.example", true},
      {"https://api.vornkits.app", true},
      {"https://api.vornkits.app/", true},
      {"https://API.VornKits.APP/convert", true},
      {"HTTPS://api.vornkits.app/x", true},
      {"https://api.vornkits.app:443/x", true},
      {"https://api.vornkits.app/a/../b#top", true},
      {"https://www.google-analytics.com/mp/collect?measurement_id=G-1&api_secret=s", true},
      {"https://www.google-analytics.com/mp/collect", true},
      {"https://www.google-analytics.com/mp/collect/debug", true},
      {"https://www.google-analytics.com/g/collect?v=2", false},
      {"https://www.google-analytics.com/", false},
      {"https://www.google-analytics.com/mp/collect/../../g/collect", false},
      {"https://www.google-analytics.com/mp/%2e%2e/g/collect", false},
      {"https://www.google-analytics.com/MP/collect", false},
      {"https://api.vornkits.app:8443/x", false},
      {"http://api.vornkits.app/x", false},
      {"https://api.vornkits.app@evil.example/", false},
      {"https://user:pw@api.vornkits.app/", false},
      {"https://api.vornkits.app\\@evil.example/", false},
      {"https://api.vornkits.app.evil.example/", false},
      {"https://evil.example/?u=https://api.vornkits.app/", false},
      {"https://evil.example/api.vornkits.app/", false},
      {"https://api.vornkits.app /", false},
      {"file:///etc/passwd", false},
      {"api.vornkits.app/x", false},
      {"", false},
  };
  for (const UrlCase& c : cases) {
    const UrlCheck check = httpUrlAllowed(scope, c.url);
    EXPECT_EQ(check.allowed, c.allowed) << c.url;
    if (!c.allowed) {
      // The refusal quotes the address as it was given, not in its normalised form.
      EXPECT_EQ(check.refusal, "url not allowed on the configured scope: " + std::string(c.url));
    }
  }
}

TEST(GrantStandInTest, AnEmptyStatisticsOriginLeavesOnlyTheServices) {
  ScopeHosts hosts = productionHosts();
  hosts.statsOrigin = "";
  const CommandGrantTable table = loadTable(hosts);
  const UrlScope scope =
      table.checkCommand("plugin:http|fetch", "main", "main", "vorn://localhost").effectiveScope();
  EXPECT_TRUE(httpUrlAllowed(scope, "https://api.vornkits.app/billing/desktop/me").allowed);
  EXPECT_FALSE(httpUrlAllowed(scope, "https://www.google-analytics.com/mp/collect").allowed);
  // An address with neither scheme nor host must not get through as what is left of the statistics
  // pattern once its origin is gone.
  EXPECT_FALSE(httpUrlAllowed(scope, "/mp/collect").allowed);
}

TEST(GrantStandInTest, StandInOriginsKeepTheirPort) {
  ScopeHosts hosts = productionHosts();
  hosts.serviceOrigin = "https://127.0.0.1:8443";
  hosts.statsOrigin = "https://127.0.0.1:8444";
  hosts.converterOrigin = "https://127.0.0.1:8445";
  const CommandGrantTable table = loadTable(hosts);
  const UrlScope scope =
      table.checkCommand("plugin:http|fetch", "main", "main", "vorn://localhost").effectiveScope();
  // The three origins differ only in their port, so /account passes on 8443 but not on 8444, where
  // only the collection path is open. An address without a port means 443 and fits none of them.
  EXPECT_TRUE(httpUrlAllowed(scope, "https://127.0.0.1:8443/account"));
  EXPECT_TRUE(httpUrlAllowed(scope, "https://127.0.0.1:8444/mp/collect?x=1"));
  EXPECT_FALSE(httpUrlAllowed(scope, "https://127.0.0.1:8444/account"));
  EXPECT_TRUE(httpUrlAllowed(scope, "https://127.0.0.1:8445/convert/xls-to-pdf"));
  EXPECT_FALSE(httpUrlAllowed(scope, "https://127.0.0.1/account"));
  EXPECT_FALSE(httpUrlAllowed(scope, "https://127.0.0.1:9000/account"));
  EXPECT_FALSE(httpUrlAllowed(scope, "http://127.0.0.1:8443/account"));
}

TEST_F(GrantTableTest, OpenerAdmitsTheFourLinkSchemesOnly) {
  const UrlScope open = fromMain("plugin:opener|open_url").effectiveScope();
  const UrlCase cases[] = {
      {"https://vornkits.app/pricing", true}, {"https://any.site.example/page?q=1", true},
      {"http://example.com", true},           {"HTTPS://example.com/", true},
      {"mailto:help@vornkits.app", true},     {"tel:+15551234567", true},
      {"file:///etc/passwd", false},          {"javascript:alert(1)", false},
      {"vorn://localhost/index.html", false}, {"smb://server/share", false},
      {"https:example.com", false},           {"", false},
  };
  for (const UrlCase& c : cases) {
    const UrlCheck check = openerUrlAllowed(open, c.url);
    EXPECT_EQ(check.allowed, c.allowed) << c.url;
    if (!c.allowed) {
      EXPECT_THAT(check.refusal, ::testing::HasSubstr(c.url));
    }
  }
}

TEST_F(GrantTableTest, OpenerRefusesSpacesAndControlCharactersBeforeTheScope) {
  const UrlScope open = fromMain("plugin:opener|open_url").effectiveScope();
  using namespace std::string_literals;
  // The s suffix on the row with \0 keeps the zero byte and the x after it; a plain literal would
  // end there when turned into a string.
  const std::string cases[] = {
      "https://example.org/\n--new-window",
      "https://example.org/\r\nx",
      "https://example.org/ --new-window",
      "https://example.org/\tx",
      "https://example.org/\0x"s,
      "https://example.org/\x7f",
      "https://example.org/\xc2\x85next",  // NEL, a C1 control in UTF-8
      "mailto:a@b.c\x1b[2J",
      " https://example.org/",
  };
  for (const std::string& url : cases) {
    const UrlCheck check = openerUrlAllowed(open, url);
    EXPECT_FALSE(check.allowed) << url;
    EXPECT_THAT(check.refusal, ::testing::HasSubstr("a space or a control character")) << url;
  }
  // Encoded, the same characters are plain text of the URL; other UTF-8 passes.
  EXPECT_TRUE(openerUrlAllowed(open, "https://example.org/a%0A--new-window%20b"));
  // These two bytes are an accented letter in UTF-8. Bytes above 0x7f are thus not refused as
  // such, only those that form a control character, like \xc2\x85 above.
  EXPECT_TRUE(openerUrlAllowed(open, "https://example.org/caf\xc3\xa9"));
}

TEST(OpenerScopeTest, DenyEntriesWinOverAllowEntries) {
  // The first list allows and the second denies. blocked.example/x fits both and is refused, and a
  // scope without entries admits nothing.
  const UrlScope scope{{{"https://*"}}, {{"https://blocked.example/*"}}};
  EXPECT_TRUE(openerUrlAllowed(scope, "https://fine.example/"));
  EXPECT_FALSE(openerUrlAllowed(scope, "https://blocked.example/x"));
  EXPECT_FALSE(openerUrlAllowed(UrlScope{}, "https://fine.example/"));
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

TEST(PageServicesTest, TheSettingsThatOpenTheScopesTellThePageWhereTheServicesAre) {
  SettingsOverrides overrides = SettingsOverrides::fromJson(
      R"({"serviceOrigin": "https://127.0.0.1:8443", "converterOrigin": "https://127.0.0.1:8445"})");
  const auto services = nlohmann::json::parse(buildApplicationContext(overrides).pageServicesJson);
  // The service origin gets /billing added, while the converter's origin is passed on as it is.
  EXPECT_EQ(services.at("billingUrl"), "https://127.0.0.1:8443/billing");
  EXPECT_EQ(services.at("converterUrl"), "https://127.0.0.1:8445");
  // Only the length of the key is checked, not its value.
  EXPECT_EQ(services.at("appKey").get<std::string>().size(), 64u);
  EXPECT_FALSE(services.contains("accountTimeoutMs"));

  // The new overrides replace the old ones, so the origins set above are gone and billingUrl is
  // back at the production service. accountTimeoutMs reaches the page only when it has been set.
  overrides = SettingsOverrides::fromJson(R"({"accountTimeoutMs": 2500})");
  const auto shortened = nlohmann::json::parse(buildApplicationContext(overrides).pageServicesJson);
  EXPECT_EQ(shortened.at("accountTimeoutMs"), 2500);
  EXPECT_EQ(shortened.at("billingUrl"), "https://api.vornkits.app/billing");
}

TEST(PageServicesTest, StatisticsAreOnOnlyWithEndpointIdAndSecret) {
  // Builds a whole application context from one settings text and returns only the part meant for
  // the page.
  const auto servicesFor = [](const char* json) {
    return nlohmann::json::parse(
        buildApplicationContext(SettingsOverrides::fromJson(json)).pageServicesJson);
  };
  const auto on = servicesFor(
      R"({"statsOrigin": "https://127.0.0.1:8444", "statsMeasurementId": "G-TEST1",
          "statsApiSecret": "s3cr3tS3cr3tS3cr3tS3cr"})");
  EXPECT_EQ(on.at("statsUrl"), "https://127.0.0.1:8444/mp/collect");
  EXPECT_EQ(on.at("statsMeasurementId"), "G-TEST1");
  EXPECT_EQ(on.at("statsApiSecret"), "s3cr3tS3cr3tS3cr3tS3cr");

  // Each row lacks one of the three settings, and that turns statistics off as a whole: in the
  // second row only the measurement id is missing, yet the page gets neither the address nor the
  // secret.
  const char* off[] = {
      R"({"statsOrigin": "", "statsMeasurementId": "G-TEST1", "statsApiSecret": "s"})",
      R"({"statsOrigin": "https://127.0.0.1:8444", "statsMeasurementId": "", "statsApiSecret": "s"})",
      R"({"statsOrigin": "https://127.0.0.1:8444", "statsMeasurementId": "G-1", "statsApiSecret": ""})",
  };
  for (const char* json : off) {
    const auto services = servicesFor(json);
    EXPECT_EQ(services.at("statsUrl"), "") << json;
    EXPECT_EQ(services.at("statsApiSecret"), "") << json;
  }
}

TEST(PageServicesTest, ThePageLearnsWhetherUpdatesAreSetUp) {
  const auto configured = [](const std::string& json) {
    return nlohmann::json::parse(
               buildApplicationContext(SettingsOverrides::fromJson(json)).pageServicesJson)
        .at("updatesConfigured")
        .get<bool>();
  };
  // An endpoint without a public key counts as not set up, just like having neither.
  EXPECT_FALSE(
      configured(R"({"updateEndpoint": "https://127.0.0.1:1/latest.json", "updatePubkey": ""})"));
  EXPECT_FALSE(configured(R"({"updateEndpoint": "", "updatePubkey": ""})"));
}

}  // namespace
}  // namespace vorn
