#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/semver.h"
#include "context/asset_table.h"
#include "context/csp.h"
#include "context/grants.h"

namespace vorn {

struct ProductInfo {
  std::string name;
  std::string version;
  SemVer parsedVersion;
  std::string identifier;
  std::vector<std::string> authors;
  std::string description;
  std::string packageName;
};

struct MainWindowConfig {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  double width = 0, height = 0, minWidth = 0, minHeight = 0;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool focus = true, visible = true, decorations = true;
  bool dragDropEnabled = false;
  bool incognito = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string windowsInstallMode;
};

// Updates are offered only with an endpoint to ask and a public key that can verify what comes
// back: without a key every install would fail its signature check.
bool updatesConfigured(std::string_view endpoint, std::string_view publicKeyText);

struct WindowIcon {
  int width = 0, height = 0;
  std::span<const std::uint8_t> rgba;
};

// Everything the host needs at start, built once on the context thread.
struct ApplicationContext {
  ProductInfo product;
  std::vector<MainWindowConfig> windows;
  SecurityPolicy policy;
  UpdaterSettings updater;
  WindowIcon defaultWindowIcon;
  const AssetTable* assets = nullptr;
  std::shared_ptr<const CommandGrantTable> grants;
  std::string extraCaFile;  // trusted besides the system store (test builds)
  // The online services as the page reaches them: a JSON object with billingUrl, converterUrl,
  // converterOrigin, appKey, webOrigin, the statistics settings (statsUrl, empty when statistics
  // are off; statsMeasurementId, statsApiSecret), updatesConfigured and, in test builds only,
  // accountTimeoutMs.
  std::string pageServicesJson;
};

// Build settings that a test build may replace at start, to reach its local stand-ins.
struct SettingsOverrides {
  std::optional<std::string> serviceOrigin, converterOrigin, statsOrigin, updateEndpoint,
      updatePubkey, caFile, statsMeasurementId, statsApiSecret;
  std::optional<int> accountTimeoutMs;  // shortens the account calls' answer time-out

  static SettingsOverrides fromJson(std::string_view json);
};

// The hosts that the grant scopes name, from the build settings.
ScopeHosts buildScopeHosts(const SettingsOverrides& overrides = {});

// Builds the context from the compiled-in configuration; throws when a piece does not parse.
ApplicationContext buildApplicationContext(const SettingsOverrides& overrides = {});

}  // namespace vorn
