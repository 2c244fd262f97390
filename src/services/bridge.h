#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/checked_json.h"
#include "common/result.h"
#include "context/grants.h"

namespace vorn {

// Bodies the bridge reads at most. A JSON body of arguments is small whatever the command; a
// raw body may be larger only for the commands that carry files or uploads.
inline constexpr std::size_t kJsonBodyMaxBytes = std::size_t{64} << 10;
// Arguments nest a few levels ({"clientConfig": {"headers": [["a", "b"]]}} is four), within
// kJsonMaxDepth.
// An upload carries one file of at most 30 MiB (the conversion service's limit) in a
// multipart form; the rest is framing and form fields.
inline constexpr std::size_t kHttpRequestBodyMaxBytes = std::size_t{32} << 20;
// A saved result: the largest bounded one is a full-size HEIC photo as PNG (64 megapixels,
// about 256 MB); merged PDFs have no size limit of their own.
inline constexpr std::size_t kSaveBodyMaxBytes = std::size_t{1} << 30;

// One call from a page, as the transport received it.
struct BridgeCall {
  std::string command;  // "plugin:<group>|<command>" for services, a bare name otherwise
  std::string origin;   // the request's Origin header
  bool fromMainView = false;
  std::string windowLabel = "main";
  std::string webviewLabel = "main";
  nlohmann::json args = nlohmann::json::object();  // JSON arguments; empty for raw calls
  std::vector<std::uint8_t> body;  // raw calls: the bytes; JSON calls: the text until parsed
  std::map<std::string, std::string> headers;  // raw calls: metadata, names in lower case
  bool raw = false;
};

// What goes back: a JSON value, raw bytes, or one plain rejection text, which may carry a
// reason code for the page to tell the user apart (sent beside the text, never shown). Once
// the bridge has answered, a JSON answer also carries its encoded form in `text`.
struct BridgeAnswer {
  enum class Kind { Json, Bytes, Rejection };
  Kind kind = Kind::Json;
  nlohmann::json json;
  std::vector<std::uint8_t> bytes;
  std::string text;
  std::string reason;  // rejections only; empty when there is none

  static BridgeAnswer ofJson(nlohmann::json value);
  static BridgeAnswer ofBytes(std::vector<std::uint8_t> bytes);
  static BridgeAnswer reject(std::string text, std::string reason = {});
};

// Called exactly once per call, on the main thread.
using Reply = std::function<void(BridgeAnswer)>;

// A service command runs only after the grant check; it receives the scope that check found.
// The call is its own to take from (a raw body is moved, not copied).
using ServiceHandler = std::function<void(BridgeCall&, const CommandDecision&, Reply)>;
// Own commands (no grant); returns false to decline a call after all.
using OwnHandler = std::function<bool(const BridgeCall&, Reply&)>;

inline constexpr const char* kAppOrigin = "vorn://localhost";

// Asked by the page's bridge before it sends a large raw body, with {command, length}: answers
// null when the call would be admitted with a body of that length, else the call's own
// refusal. The web view holds a body twice on its way to the host, before the host can say no,
// so a body that would be refused is better never sent.
inline constexpr const char* kBridgeAdmitCommand = "vorn_bridge_admit";
// The raw body's length in bytes, as the page's bridge announces it beside the body.
inline constexpr const char* kBodyLengthHeader = "Vorn-Body-Length";

// Whether a call may go on, decided from its name and caller before its body is read.
struct Admission {
  std::string refusal;  // empty when admitted
  std::size_t maxBodyBytes = 0;
  explicit operator bool() const { return refusal.empty(); }
};

class Bridge {
 public:
  explicit Bridge(const CommandGrantTable& grants);

  // maxRawBodyBytes bounds the raw body a call may carry; JSON bodies are always bounded by
  // kJsonBodyMaxBytes.
  void addService(std::string key, ServiceHandler handler,
                  std::size_t maxRawBodyBytes = kJsonBodyMaxBytes);
  // The program's own commands, by their exact names.
  void addOwnCommands(const std::vector<std::string>& names, OwnHandler handler);

  // The caller check, the grant check and the command lookup, and the largest body the call
  // may carry.
  Admission admit(const BridgeCall& call) const;

  // Admits the call, parses a JSON body into its arguments and runs the command. A failure of
  // argument reading or of encoding the answer becomes a rejection: nothing thrown leaves here.
  void dispatch(BridgeCall call, Reply reply) const;

 private:
  struct Service {
    ServiceHandler handler;
    std::size_t maxRawBodyBytes;
  };
  const CommandGrantTable& grants_;
  std::map<std::string, Service, std::less<>> services_;
  std::map<std::string, std::shared_ptr<OwnHandler>, std::less<>> own_;
};

std::string bodyTooLargeRefusal(const std::string& command, std::size_t limit);

// The admission of a raw call once its announced length (the kBodyLengthHeader text, nullptr
// when there is none) is taken into account: refused when the announcement is not a number or
// over the command's limit; else the body may be no longer than announced.
Admission withAnnouncedLength(Admission admission, const std::string& command,
                              const char* announced);

// JSON text of arguments: at most maxBytes and kJsonMaxDepth levels of nesting, checked before
// anything is parsed.
Result<nlohmann::json> parseArgsJson(std::string_view text,
                                     std::size_t maxBytes = kJsonBodyMaxBytes);

// Thrown by argument readers with the full rejection text; the bridge answers with it.
class InvalidArgs : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string invalidArgs(const BridgeCall& call, const char* name, const std::string& why);

// Typed reading of a call's arguments, or of an object nested in them. A missing required key
// or a value of another type throws InvalidArgs naming the argument (and the nested key);
// null counts as absent for optional keys.
class Args {
 public:
  explicit Args(const BridgeCall& call);

  const nlohmann::json& required(const char* name) const;
  // nullptr when absent or null.
  const nlohmann::json* optional(const char* name) const;

  std::string string(const char* name) const;
  std::optional<std::string> optionalString(const char* name) const;
  std::optional<bool> optionalBool(const char* name) const;
  std::uint64_t id(const char* name) const;
  std::vector<std::string> strings(const char* name) const;
  // A nested object; absent or null reads as an empty one.
  Args object(const char* name) const;

  [[noreturn]] void fail(const char* name, const std::string& why) const;
  [[noreturn]] void wrongType(const char* name, const nlohmann::json& value,
                              const char* expected) const;

 private:
  Args(const BridgeCall& call, const nlohmann::json& object, std::string argument,
       std::string path);

  const BridgeCall& call_;
  const nlohmann::json& object_;
  std::string argument_;  // the call's argument that holds this object; empty at the top
  std::string path_;      // keys from that argument down to this object, each with a "."
};

// The same readers for callers that take the text instead of an exception.
std::optional<std::string> stringArg(const BridgeCall& call, const char* name, std::string& error);
std::optional<std::uint64_t> idArg(const BridgeCall& call, const char* name, std::string& error);

}  // namespace vorn
