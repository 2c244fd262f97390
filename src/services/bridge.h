#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "context/grants.h"

namespace vorn {

// One call from a page, as the transport received it.
struct BridgeCall {
  std::string command;  // "plugin:<group>|<command>" for services, a bare name otherwise
  std::string origin;   // the request's Origin header
  bool fromMainView = false;
  std::string windowLabel = "main";
  std::string webviewLabel = "main";
  nlohmann::json args = nlohmann::json::object();  // JSON arguments; empty for raw calls
  std::vector<std::uint8_t> body;                  // raw calls only
  std::map<std::string, std::string> headers;      // raw calls: metadata, names in lower case
  bool raw = false;
};

// What goes back: a JSON value, raw bytes, or one plain rejection text.
struct BridgeAnswer {
  enum class Kind { Json, Bytes, Rejection };
  Kind kind = Kind::Json;
  nlohmann::json json;
  std::vector<std::uint8_t> bytes;
  std::string text;

  static BridgeAnswer ofJson(nlohmann::json value);
  static BridgeAnswer ofBytes(std::vector<std::uint8_t> bytes);
  static BridgeAnswer reject(std::string text);
};

// Called exactly once per call, on the main thread.
using Reply = std::function<void(BridgeAnswer)>;

// A service command runs only after the grant check; it receives the scope that check found.
// The call is its own to take from (a raw body is moved, not copied).
using ServiceHandler = std::function<void(BridgeCall&, const CommandDecision&, Reply)>;
// An own command (no grant); returns false to decline a name it does not know.
using OwnHandler = std::function<bool(const BridgeCall&, Reply&)>;

inline constexpr const char* kAppOrigin = "vorn://localhost";

class Bridge {
 public:
  explicit Bridge(const CommandGrantTable& grants);

  void addService(std::string key, ServiceHandler handler);
  void addOwnHandler(OwnHandler handler);

  // Checks the caller, then the grant, then runs the command. Nothing runs for a caller that
  // is not the main window's page on the program's own origin.
  void dispatch(BridgeCall call, Reply reply) const;

 private:
  const CommandGrantTable& grants_;
  std::map<std::string, ServiceHandler, std::less<>> services_;
  std::vector<OwnHandler> own_;
};

// Argument access with the bridge's invalid-arguments texts.
std::optional<std::string> stringArg(const BridgeCall& call, const char* name, std::string& error);
std::optional<std::uint64_t> idArg(const BridgeCall& call, const char* name, std::string& error);
std::string invalidArgs(const BridgeCall& call, const char* name, const std::string& why);

}  // namespace vorn
