// Feeds arbitrary command names, bodies, raw-call headers and dialog answers through the
// bridge's dispatch to the host's real handlers (desktop and keyring faked). Every call must be
// answered exactly once, in text the page can read, and a stored token must be the one sent.
//
// Input: one flag byte, then "command \n path header \n client-config header \n dialog
// answer \n body". Flags: 1 raw call, 2 the dialog answers with the given path (else it is
// cancelled), 4 a caller from another origin.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/asset_serving.h"
#include "context/config_data.h"
#include "unit/host_commands_fakes.h"

namespace {

using namespace vorn;

const CommandGrantTable& grants() {
  static const CommandGrantTable table =
      CommandGrantTable::fromJson(*configText("grants.json"), testing::developmentHosts()).value();
  return table;
}

std::string_view field(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view out = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return out;
}

bool validUtf8(std::string_view s) { return utf8Lossy(s) == s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing::HostCommands host(grants());
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string command(field(rest));
  const std::string_view pathHeader = field(rest);
  const std::string_view configHeader = field(rest);
  const std::string_view answer = field(rest);

  BridgeCall call = testing::pageCall(command);
  call.args = nlohmann::json::object();
  call.raw = (flags & 1) != 0;
  if ((flags & 4) != 0) call.origin = "https://example.org";
  call.body.assign(rest.begin(), rest.end());
  if (call.raw) {
    if (!pathHeader.empty()) call.headers["path"] = pathHeader;
    if (!configHeader.empty()) call.headers["client-config"] = configHeader;
  }
  host.desktop.paths.clear();
  if ((flags & 2) != 0) host.desktop.paths.emplace_back(std::string(answer));
  host.desktop.asked.clear();
  host.desktop.written.clear();

  const std::string body(rest);
  auto answers = std::make_shared<std::vector<BridgeAnswer>>();
  host.bridge.dispatch(std::move(call), [answers](BridgeAnswer a) { answers->push_back(a); });
  // HTTP answers come back from the worker thread.
  for (int i = 0; answers->empty() && i < 20; ++i) {
    host.posted.runArrived(std::chrono::milliseconds(100));
  }
  if (answers->size() != 1) __builtin_trap();

  const BridgeAnswer& a = answers->front();
  if (a.kind != BridgeAnswer::Kind::Bytes && (a.text.empty() || !validUtf8(a.text))) {
    __builtin_trap();
  }
  if (a.kind == BridgeAnswer::Kind::Json && command == "session_set") {
    // Success means the store holds exactly the token sent.
    const auto sent = nlohmann::json::parse(body, nullptr, false);
    if (!sent.is_object() || !sent.contains("token") || !sent["token"].is_string() ||
        host.store.value != sent["token"].get<std::string>()) {
      __builtin_trap();
    }
  }
  return 0;
}
