#include "services/bridge.h"

namespace vorn {

BridgeAnswer BridgeAnswer::ofJson(nlohmann::json value) {
  BridgeAnswer a;
  a.kind = Kind::Json;
  a.json = std::move(value);
  return a;
}

BridgeAnswer BridgeAnswer::ofBytes(std::vector<std::uint8_t> bytes) {
  BridgeAnswer a;
  a.kind = Kind::Bytes;
  a.bytes = std::move(bytes);
  return a;
}

BridgeAnswer BridgeAnswer::reject(std::string text) {
  BridgeAnswer a;
  a.kind = Kind::Rejection;
  a.text = std::move(text);
  return a;
}

Bridge::Bridge(const CommandGrantTable& grants) : grants_(grants) {}

void Bridge::addService(std::string key, ServiceHandler handler) {
  services_[std::move(key)] = std::move(handler);
}

void Bridge::addOwnHandler(OwnHandler handler) { own_.push_back(std::move(handler)); }

void Bridge::dispatch(BridgeCall call, Reply reply) const {
  // The session commands hand out a bearer token, so they are checked like the rest.
  if (!call.fromMainView || call.origin != kAppOrigin) {
    reply(BridgeAnswer::reject("caller not allowed"));
    return;
  }
  if (call.command.starts_with("plugin:")) {
    const CommandDecision decision =
        grants_.checkCommand(call.command, call.windowLabel, call.webviewLabel, call.origin);
    if (!decision) {
      reply(BridgeAnswer::reject(decision.refusal));
      return;
    }
    const auto it = services_.find(call.command);
    if (it == services_.end()) {
      reply(BridgeAnswer::reject("command " + call.command + " not found"));
      return;
    }
    it->second(call, decision, std::move(reply));
    return;
  }
  for (const auto& handler : own_) {
    if (handler(call, reply)) return;
  }
  reply(BridgeAnswer::reject("command " + call.command + " not found"));
}

std::string invalidArgs(const BridgeCall& call, const char* name, const std::string& why) {
  return "invalid args `" + std::string(name) + "` for command `" + call.command + "`: " + why;
}

namespace {

// The named argument, or nothing with the missing-key text.
const nlohmann::json* requiredArg(const BridgeCall& call, const char* name, std::string& error) {
  if (!call.args.is_object() || !call.args.contains(name)) {
    error = invalidArgs(call, name, "command " + call.command + " missing required key " + name);
    return nullptr;
  }
  return &call.args.at(name);
}

std::string wrongType(const BridgeCall& call, const char* name, const nlohmann::json& v,
                      const char* expected) {
  return invalidArgs(call, name,
                     "invalid type: " + std::string(v.type_name()) + ", expected " + expected);
}

}  // namespace

std::optional<std::string> stringArg(const BridgeCall& call, const char* name, std::string& error) {
  const nlohmann::json* v = requiredArg(call, name, error);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    error = wrongType(call, name, *v, "a string");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::uint64_t> idArg(const BridgeCall& call, const char* name, std::string& error) {
  const nlohmann::json* v = requiredArg(call, name, error);
  if (v == nullptr) return std::nullopt;
  if (!v->is_number_unsigned()) {
    error = wrongType(call, name, *v, "a non-negative integer");
    return std::nullopt;
  }
  return v->get<std::uint64_t>();
}

}  // namespace vorn
