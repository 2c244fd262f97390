/*
 * Turns the configuration texts, the build settings and optional overrides into the context the
 * host starts with. buildApplicationContext fills in the product and window first, then the
 * policy, the updater settings and the grant table, and last the JSON of services for the page.
 * buildScopeHosts is the one place where service origins are chosen, so an override reaches the
 * grants and the page alike. A required product or window field that is absent, a version that
 * does not parse or a refused grant table ends the build with an exception.
 */
#include "context/application_context.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/checked_json.h"
#include "common/minisign.h"
#include "context/build_settings.h"
#include "context/config_data.h"

extern "C" const unsigned char vorn_window_icon_rgba[];

namespace vorn {
namespace {

nlohmann::json configJson(std::string_view name) {
  const auto text = configText(name);
  if (!text) throw std::runtime_error("missing configuration " + std::string(name));
  return nlohmann::json::parse(*text);
}

std::string substitute(std::string text, std::string_view placeholder, std::string_view value) {
  // The search resumes behind the inserted value, so a value that itself contains the placeholder
  // is not expanded again and the loop ends. The placeholder must not be empty, since an empty one
  // would be found at every position.
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

}  // namespace

bool updatesConfigured(std::string_view endpoint, std::string_view publicKeyText) {
  // The key has to parse, not just be present; the endpoint is only tested for being non-empty.
  return !endpoint.empty() && static_cast<bool>(parseMinisignPublicKey(publicKeyText));
}

SettingsOverrides SettingsOverrides::fromJson(std::string_view json) {
  const auto j = parseCheckedJsonOrThrow(json, "the settings");
  SettingsOverrides o;
  // An absent key leaves the optional unset, and the build setting applies later through value_or.
  // A key with an empty string is a real override: an empty "statsOrigin" switches statistics off.
  // A value of another type, null included, throws.
  auto take = [&j](const char* key, std::optional<std::string>& into) {
    if (j.contains(key)) into = j.at(key).get<std::string>();
  };
  take("serviceOrigin", o.serviceOrigin);
  take("converterOrigin", o.converterOrigin);
  take("statsOrigin", o.statsOrigin);
  take("updateEndpoint", o.updateEndpoint);
  take("updatePubkey", o.updatePubkey);
  take("caFile", o.caFile);
  take("statsMeasurementId", o.statsMeasurementId);
  take("statsApiSecret", o.statsApiSecret);
  if (j.contains("accountTimeoutMs")) o.accountTimeoutMs = j.at("accountTimeoutMs").get<int>();
  return o;
}

ScopeHosts buildScopeHosts(const SettingsOverrides& overrides) {
  ScopeHosts hosts;
  hosts.serviceOrigin = overrides.serviceOrigin.value_or(build::kServiceOrigin);
  hosts.statsOrigin = overrides.statsOrigin.value_or(build::kStatsOrigin);
  // The web origin and domain come from the build alone; no override exists for them.
  hosts.webOrigin = build::kWebOrigin;
  hosts.webDomain = build::kWebDomain;
  hosts.converterOrigin = overrides.converterOrigin.value_or(build::kConverterOrigin);
  return hosts;
}

ApplicationContext buildApplicationContext(const SettingsOverrides& overrides) {
  ApplicationContext ctx;

  const auto product = configJson("product.json");
  const auto window = configJson("window.json");
  ctx.product.name = product.at("productName").get<std::string>();
  ctx.product.version = product.at("version").get<std::string>();
  ctx.product.identifier = product.at("identifier").get<std::string>();

  // Every key is read with at(), so window.json must name them all; the defaults in
  // MainWindowConfig never fill a gap here.
  MainWindowConfig w;
  w.label = window.at("label").get<std::string>();
  w.create = window.at("create").get<bool>();
  w.url = window.at("url").get<std::string>();
  w.title = window.at("title").get<std::string>();
  w.width = window.at("width").get<double>();
  w.height = window.at("height").get<double>();
  w.minWidth = window.at("minWidth").get<double>();
  w.minHeight = window.at("minHeight").get<double>();
  w.resizable = window.at("resizable").get<bool>();
  w.maximizable = window.at("maximizable").get<bool>();
  w.minimizable = window.at("minimizable").get<bool>();
  w.closable = window.at("closable").get<bool>();
  w.focus = window.at("focus").get<bool>();
  w.visible = window.at("visible").get<bool>();
  w.decorations = window.at("decorations").get<bool>();
  w.dragDropEnabled = window.at("dragDropEnabled").get<bool>();
  w.incognito = window.at("incognito").get<bool>();
  ctx.windows.push_back(std::move(w));

  ctx.policy = SecurityPolicy::fromJson(*configText("csp.json"));

  std::string updaterText(*configText("updater.json"));
  // The placeholders are filled in the raw text before it is parsed, so each value must fit the
  // JSON around it as it stands.
  updaterText = substitute(updaterText, "{update_endpoint}",
                           overrides.updateEndpoint.value_or(build::kUpdateEndpoint));
  updaterText = substitute(updaterText, "{update_pubkey}",
                           overrides.updatePubkey.value_or(build::kUpdatePubkey));
  const auto updater = nlohmann::json::parse(updaterText);
  ctx.updater.endpoints = updater.at("endpoints").get<std::vector<std::string>>();
  ctx.updater.pubkey = updater.at("pubkey").get<std::string>();
  ctx.updater.windowsInstallMode = updater.at("windows").at("installMode").get<std::string>();

  // The strict parser decides here: "v1.2.3" or "1.2" as product version stops the start.
  const auto version = parseSemVer(ctx.product.version);
  if (!version) throw std::runtime_error("the product version is not a semantic version");
  ctx.product.parsedVersion = *version;
  ctx.product.authors = product.at("authors").get<std::vector<std::string>>();
  ctx.product.description = product.at("description").get<std::string>();
  ctx.product.packageName = product.at("packageName").get<std::string>();

  const ScopeHosts hosts = buildScopeHosts(overrides);
  auto grants = CommandGrantTable::fromJson(*configText("grants.json"), hosts);
  if (!grants) throw std::runtime_error("grant table: " + grants.error());
  // The table becomes const once it is shared, so holders of the pointer can read it but not
  // change it through that pointer.
  ctx.grants = std::make_shared<const CommandGrantTable>(std::move(grants).value());

  // The icon array is declared without a size, so the length is given by hand: 32 × 32 pixels of 4
  // bytes make 4096. The span does not own the pixels, and a new icon size means changing all
  // three numbers.
  ctx.defaultWindowIcon = {32, 32, std::span<const std::uint8_t>(vorn_window_icon_rgba, 4096)};
  ctx.assets = &builtinAssetTable();
  ctx.extraCaFile = overrides.caFile.value_or(build::kExtraCaFile);

  // The same settings that open the grant scopes tell the page where the services are.
  nlohmann::json services = {
      {"billingUrl", hosts.serviceOrigin + "/billing"},
      {"converterUrl", hosts.converterOrigin},
      {"converterOrigin", hosts.webOrigin},
      {"appKey", build::kAppKey},
      {"webOrigin", hosts.webOrigin},
      {"socialLinks",
       {{"instagram", build::kInstagramUrl},
        {"facebook", build::kFacebookUrl},
        {"linkedin", build::kLinkedinUrl}}},
  };
  // Statistics are off unless the build names the endpoint, the measurement id and the secret.
  const std::string statsId = overrides.statsMeasurementId.value_or(build::kStatsMeasurementId);
  const std::string statsSecret = overrides.statsApiSecret.value_or(build::kStatsApiSecret);
  // All three settings count together. If one is empty, the page gets three empty strings and
  // never an id or secret without an address to send to.
  const bool statsOn = !hosts.statsOrigin.empty() && !statsId.empty() && !statsSecret.empty();
  services["statsUrl"] = statsOn ? hosts.statsOrigin + "/mp/collect" : "";
  services["statsMeasurementId"] = statsOn ? statsId : "";
  services["statsApiSecret"] = statsOn ? statsSecret : "";
  // Only the first endpoint is tested, and an empty list counts as no endpoint. The key is the one
  // read from the updater text after substitution, so an override is judged too.
  services["updatesConfigured"] = updatesConfigured(
      ctx.updater.endpoints.empty() ? "" : ctx.updater.endpoints.front(), ctx.updater.pubkey);
  // Without an override the key is left out altogether, not sent as null.
  if (overrides.accountTimeoutMs) services["accountTimeoutMs"] = *overrides.accountTimeoutMs;
  ctx.pageServicesJson = services.dump();
  return ctx;
}

}  // namespace vorn
