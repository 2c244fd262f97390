/*
 * Takes a page's call from admission to its answer. dispatch wraps the transport's reply so that
 * only the first answer counts, asks admit about caller and command, checks the body's size,
 * parses JSON arguments and then runs a service handler or one of the program's own commands.
 * Handlers read their arguments through Args, whose InvalidArgs exceptions dispatch turns into
 * rejections. Both command maps are filled through addService and addOwnCommands; a command that
 * is in neither is refused as not found, apart from the admission query that dispatch answers
 * itself.
 */
#include "services/bridge.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "context/asset_serving.h"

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

BridgeAnswer BridgeAnswer::reject(std::string text, std::string reason) {
  BridgeAnswer a;
  a.kind = Kind::Rejection;
  a.text = std::move(text);
  a.reason = std::move(reason);
  return a;
}

namespace {

// The answer as it goes on the wire: JSON encoded here, so that a value the encoder refuses
// (text that is not UTF-8) becomes a rejection instead of an exception in the transport.
BridgeAnswer encoded(BridgeAnswer answer, const std::string& command) {
  switch (answer.kind) {
    case BridgeAnswer::Kind::Json:
      try {
        // dump() is strict by default and throws on invalid UTF-8, which is why the encoding sits
        // inside the try.
        answer.text = answer.json.dump();
      } catch (const nlohmann::json::exception& e) {
        return BridgeAnswer::reject("the answer of command " + command +
                                    " could not be encoded: " + e.what());
      }
      return answer;
    case BridgeAnswer::Kind::Rejection:
      answer.text = utf8Lossy(answer.text);
      return answer;
    case BridgeAnswer::Kind::Bytes:
      return answer;
  }
  return answer;
}

// The first answer goes out; a handler that answers again after a failure was caught (or
// twice by mistake) changes nothing. The transport's reply is released once it has answered.
Reply answerOnce(std::string command, Reply reply) {
  struct State {
    std::string command;
    Reply reply;
  };
  // std::function copies its target, so the state is shared: however many copies of the reply a
  // handler keeps, they all see the same used-up mark. The check takes no lock, so the copies must
  // be called on one thread.
  auto state = std::make_shared<State>(State{std::move(command), std::move(reply)});
  return [state](BridgeAnswer answer) {
    if (!state->reply) return;
    Reply transport = std::move(state->reply);
    // A moved-from std::function has an unspecified value, so it is cleared explicitly. This
    // happens before the transport runs, so an answer given from inside that call, or after it
    // throws, finds nothing to send.
    state->reply = nullptr;
    transport(encoded(std::move(answer), state->command));
  };
}

}  // namespace

// Only a reference is kept, so the grant table must outlive the bridge.
Bridge::Bridge(const CommandGrantTable& grants) : grants_(grants) {}

void Bridge::addService(std::string key, ServiceHandler handler, std::size_t maxRawBodyBytes) {
  services_[std::move(key)] = Service{std::move(handler), maxRawBodyBytes};
}

// All the names share one handler object, which can tell them apart by call.command. A name
// starting with "plugin:" would not be reached here, since such calls go to the services.
void Bridge::addOwnCommands(const std::vector<std::string>& names, OwnHandler handler) {
  auto shared = std::make_shared<OwnHandler>(std::move(handler));
  for (const auto& name : names) own_[name] = shared;
}

Admission Bridge::admit(const BridgeCall& call) const {
  Admission admission;
  // The session commands hand out a bearer token, so they are checked like the rest.
  if (!call.fromMainView || call.origin != kAppOrigin) {
    admission.refusal = "caller not allowed";
    return admission;
  }
  std::size_t maxRaw = kJsonBodyMaxBytes;
  // The grant comes before the lookup, so a command without a grant gets the grant's refusal
  // whether or not a service has it.
  if (call.command.starts_with("plugin:")) {
    const CommandDecision decision =
        grants_.checkCommand(call.command, call.windowLabel, call.webviewLabel, call.origin);
    if (!decision) {
      admission.refusal = decision.refusal;
      return admission;
    }
    const auto it = services_.find(call.command);
    if (it == services_.end()) {
      admission.refusal = "command " + call.command + " not found";
      return admission;
    }
    maxRaw = it->second.maxRawBodyBytes;
  } else if (call.command != kBridgeAdmitCommand && !own_.contains(call.command)) {
    admission.refusal = "command " + call.command + " not found";
    return admission;
  }
  // The larger limit counts for raw calls only: with a service registered at 32 MiB, a raw call
  // may carry 33554432 bytes and a JSON call still 65536. Own commands keep 65536 for both.
  admission.maxBodyBytes = call.raw ? maxRaw : kJsonBodyMaxBytes;
  return admission;
}

void Bridge::dispatch(BridgeCall call, Reply reply) const {
  const std::string command = call.command;
  const Reply answer = answerOnce(command, std::move(reply));
  const Admission admission = admit(call);
  if (!admission) return answer(BridgeAnswer::reject(admission.refusal));
  // A body of exactly the limit passes. The check comes before parsing, so an oversized text is
  // not parsed at all.
  if (call.body.size() > admission.maxBodyBytes) {
    return answer(BridgeAnswer::reject(bodyTooLargeRefusal(command, admission.maxBodyBytes)));
  }
  // An empty JSON body skips the parser and leaves args as the call brought it, by default an
  // empty object.
  if (!call.raw && !call.body.empty()) {
    const std::string_view text(reinterpret_cast<const char*>(call.body.data()), call.body.size());
    auto args = parseArgsJson(text);
    if (!args || !args.value().is_object()) {
      const std::string why = args ? "the arguments must be a JSON object" : args.error();
      return answer(BridgeAnswer::reject("invalid args for command `" + command + "`: " + why));
    }
    call.args = std::move(args).value();
    call.body = {};
  }
  // Covers what a handler does before it returns; work it leaves for later must report its own
  // failures through the reply. If a handler answered before throwing, the rejection sent below
  // has no effect.
  try {
    if (command == kBridgeAdmitCommand) {
      const Args args(call);
      BridgeCall probe;
      probe.command = args.string("command");
      probe.origin = call.origin;
      probe.fromMainView = call.fromMainView;
      probe.windowLabel = call.windowLabel;
      probe.webviewLabel = call.webviewLabel;
      // The probe takes the asking call's origin and labels, so the page learns what its own call
      // would get. It is marked raw to obtain the raw limit, although the question itself arrives
      // as JSON.
      probe.raw = true;
      const std::uint64_t length = args.id("length");
      const Admission admitted = admit(probe);
      if (!admitted) return answer(BridgeAnswer::reject(admitted.refusal));
      if (length > admitted.maxBodyBytes) {
        return answer(
            BridgeAnswer::reject(bodyTooLargeRefusal(probe.command, admitted.maxBodyBytes)));
      }
      return answer(BridgeAnswer::ofJson(nullptr));
    }
    if (command.starts_with("plugin:")) {
      // admit returns only a refusal and a limit, so the decision is fetched again for the
      // handler. The lookup needs no end check because admit has already found the key.
      const CommandDecision decision =
          grants_.checkCommand(command, call.windowLabel, call.webviewLabel, call.origin);
      services_.find(command)->second.handler(call, decision, answer);
      return;
    }
    // The handler gets a copy it may move from; answer still works for a declined call, as both
    // share one state.
    Reply own = answer;
    if (!(*own_.find(command)->second)(call, own)) {
      answer(BridgeAnswer::reject("command " + command + " not found"));
    }
  } catch (const InvalidArgs& e) {
    answer(BridgeAnswer::reject(e.what()));
  } catch (const std::exception& e) {
    answer(BridgeAnswer::reject("command " + command + " failed: " + e.what()));
  }
}

std::string bodyTooLargeRefusal(const std::string& command, std::size_t limit) {
  return "the request body of command " + command + " is larger than " + std::to_string(limit) +
         " bytes";
}

// May lower the limit but never raises it: with a limit of 65536, "500" leaves 500 and "70000" is
// refused. A refused admission or a missing announcement passes through unchanged, while an empty
// text counts as not a number.
Admission withAnnouncedLength(Admission admission, const std::string& command,
                              const char* announced) {
  if (!admission || announced == nullptr) return admission;
  const std::string_view text(announced);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    admission.refusal =
        "the announced length of the request body of command " + command + " is not a number";
    return admission;
  }
  // Leading zeros do not count towards the digit limit. For "000" the search finds nothing, min
  // turns that into the text's size, and the empty rest gives length 0.
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
  const std::string_view digits = text.substr(first);
  std::uint64_t length = 0;
  // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits; twenty might
  // overflow, so longer numbers are refused without being converted.
  bool over = digits.size() > 19;
  for (const char c : over ? std::string_view() : digits) {
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  over = over || length > admission.maxBodyBytes;
  if (over) {
    admission.refusal = bodyTooLargeRefusal(command, admission.maxBodyBytes);
    return admission;
  }
  admission.maxBodyBytes = static_cast<std::size_t>(length);
  return admission;
}

Result<nlohmann::json> parseArgsJson(std::string_view text, std::size_t maxBytes) {
  auto parsed = parseCheckedJson(text, maxBytes);
  if (!parsed) return Result<nlohmann::json>::failure("the arguments are " + parsed.error());
  return parsed;
}

std::string invalidArgs(const BridgeCall& call, const char* name, const std::string& why) {
  return "invalid args `" + std::string(name) + "` for command `" + call.command + "`: " + why;
}

// Args keeps references to the call and its JSON, so both must outlive it.
Args::Args(const BridgeCall& call) : Args(call, call.args, {}, {}) {}

Args::Args(const BridgeCall& call, const nlohmann::json& object, std::string argument,
           std::string path)
    : call_(call), object_(object), argument_(std::move(argument)), path_(std::move(path)) {}

// Names the top-level argument first, then the path inside it. A bad "url" in "proxy" in
// "clientConfig" reads: invalid args `clientConfig` for command `c`: `proxy.url`: and the reason.
void Args::fail(const char* name, const std::string& why) const {
  if (argument_.empty()) throw InvalidArgs(invalidArgs(call_, name, why));
  throw InvalidArgs(invalidArgs(call_, argument_.c_str(), "`" + path_ + name + "`: " + why));
}

void Args::wrongType(const char* name, const nlohmann::json& value, const char* expected) const {
  fail(name, "invalid type: " + std::string(value.type_name()) + ", expected " + expected);
}

// A null value counts as present here, so it is the typed readers that refuse it, with a type
// error.
const nlohmann::json& Args::required(const char* name) const {
  if (!object_.is_object() || !object_.contains(name)) {
    fail(name, "command " + call_.command + " missing required key " + name);
  }
  return object_.at(name);
}

const nlohmann::json* Args::optional(const char* name) const {
  if (!object_.is_object()) return nullptr;
  const auto it = object_.find(name);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Args::string(const char* name) const {
  const nlohmann::json& v = required(name);
  if (!v.is_string()) wrongType(name, v, "a string");
  return v.get<std::string>();
}

std::optional<std::string> Args::optionalString(const char* name) const {
  const nlohmann::json* v = optional(name);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) wrongType(name, *v, "a string");
  return v->get<std::string>();
}

std::optional<bool> Args::optionalBool(const char* name) const {
  const nlohmann::json* v = optional(name);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) wrongType(name, *v, "a boolean");
  return v->get<bool>();
}

// Tests nlohmann's unsigned type, which its parser gives to integers without a minus sign, so -1
// and 1.0 are both refused.
std::uint64_t Args::id(const char* name) const {
  const nlohmann::json& v = required(name);
  if (!v.is_number_unsigned()) wrongType(name, v, "a non-negative integer");
  return v.get<std::uint64_t>();
}

// One item that is not a string refuses the whole list; an empty list is accepted.
std::vector<std::string> Args::strings(const char* name) const {
  const nlohmann::json& v = required(name);
  if (!v.is_array()) wrongType(name, v, "a list of strings");
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) wrongType(name, item, "a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Args Args::object(const char* name) const {
  // Static because the returned Args refers to it after this method has ended.
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const nlohmann::json* v = optional(name);
  if (v != nullptr && !v->is_object()) wrongType(name, *v, "an object");
  const nlohmann::json& object = v == nullptr ? kEmpty : *v;
  // The first step down sets the argument's name and later steps extend the path: "clientConfig"
  // then "proxy" gives argument_ "clientConfig" and path_ "proxy.".
  if (argument_.empty()) return Args(call_, object, name, {});
  return Args(call_, object, argument_, path_ + name + ".");
}

// On success error is left as it was, so callers must test the returned optional and not the text.
std::optional<std::string> stringArg(const BridgeCall& call, const char* name, std::string& error) {
  try {
    return Args(call).string(name);
  } catch (const InvalidArgs& e) {
    error = e.what();
    return std::nullopt;
  }
}

std::optional<std::uint64_t> idArg(const BridgeCall& call, const char* name, std::string& error) {
  try {
    return Args(call).id(name);
  } catch (const InvalidArgs& e) {
    error = e.what();
    return std::nullopt;
  }
}

}  // namespace vorn
