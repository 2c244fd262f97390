/*
 * Sends calls to the bridge as the page would and checks the answers, with the desktop and the
 * keyring replaced by fakes that note what reached them. A call passes admission, then the size,
 * depth and type checks on its arguments, and only then its handler does its work; a refusal at
 * any stage must come back as exactly one rejection in readable text. Helpers build calls with
 * ready arguments, with an unparsed JSON body, or as raw bytes with the arguments in headers. The
 * last test registers its own failing handlers on a bare bridge.
 */
#include <gtest/gtest.h>

#include <string>

#include "context/application_context.h"
#include "host_commands_fakes.h"

namespace vorn {
namespace {

using nlohmann::json;
using testing::HostCommands;
using testing::pageCall;

// context_ must stay declared before host_: members are built in that order, and host_ is built
// from the context's grants. GoogleTest makes a new fixture for each test, so no test sees the
// dialogs or writes of another.
class HostCommandsTest : public ::testing::Test {
 protected:
  HostCommandsTest() : context_(buildApplicationContext()), host_(*context_.grants) {}

  ApplicationContext context_;
  HostCommands host_;
};

BridgeCall rawCall(std::string command, std::map<std::string, std::string> headers,
                   std::vector<std::uint8_t> body = {}) {
  BridgeCall call = pageCall(std::move(command));
  call.raw = true;
  call.headers = std::move(headers);
  call.body = std::move(body);
  return call;
}

// Leaves the arguments as text in the body, so the bridge has to parse them itself and its size
// and depth limits come into play.
BridgeCall jsonBody(std::string command, const std::string& text) {
  BridgeCall call = pageCall(std::move(command));
  call.body.assign(text.begin(), text.end());
  return call;
}

// nested(2, "1") is [[1]]. The text is 2 * depth bytes long plus inner, which decides the limit a
// case meets: nested(30000) is 60000 bytes, under 65536, and nested(100000) is 200000, over it.
std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Every granted command that reads arguments, with values of the wrong type: each is refused
// at once with a text that names the argument, and nothing reaches the desktop or the keyring.
TEST_F(HostCommandsTest, WrongTypedArgumentsAreRefusedNamingTheArgument) {
  // names is searched for in the rejection, so a nested value is expected under its own key, such
  // as defaultPath inside options. json::array is spelled out because nlohmann turns a braced list
  // of pairs that start with strings into an object.
  const struct {
    const char* command;
    json args;
    const char* names;
  } cases[] = {
      {"plugin:dialog|save", {{"options", "a.pdf"}}, "`options`"},
      {"plugin:dialog|save", {{"options", 1}}, "`options`"},
      {"plugin:dialog|save", {{"options", {{"defaultPath", 3}}}}, "`defaultPath`"},
      {"plugin:dialog|save", {{"options", {{"defaultPath", json::array()}}}}, "`defaultPath`"},
      {"plugin:dialog|open", {{"options", {{"directory", "true"}}}}, "`directory`"},
      {"plugin:dialog|open", {{"options", {{"directory", 1}}}}, "`directory`"},
      {"plugin:dialog|open", {{"options", {{"directory", true}, {"title", 5}}}}, "`title`"},
      {"plugin:dialog|open",
       {{"options", {{"directory", true}, {"defaultPath", {{"a", 1}}}}}},
       "`defaultPath`"},
      {"plugin:dialog|open",
       {{"options", {{"directory", true}, {"multiple", "no"}}}},
       "`multiple`"},
      {"plugin:dialog|open", {{"options", json::array({true})}}, "`options`"},
      {"plugin:dialog|message", json::object(), "`message`"},
      {"plugin:dialog|message", {{"message", 1}}, "`message`"},
      {"plugin:dialog|message", {{"message", "m"}, {"title", 7}}, "`title`"},
      {"plugin:dialog|message", {{"message", "m"}, {"title", false}}, "`title`"},
      {"plugin:dialog|message", {{"message", "m"}, {"buttons", 3}}, "`buttons`"},
      {"plugin:dialog|message",
       {{"message", "m"}, {"buttons", {{"OkCancelCustom", "Ok"}}}},
       "`buttons`"},
      {"plugin:dialog|message",
       {{"message", "m"}, {"buttons", {{"OkCancelCustom", json::array({"Ok", 2})}}}},
       "`buttons`"},
      {"plugin:fs|exists", json::object(), "`path`"},
      {"plugin:fs|exists", {{"path", 1}}, "`path`"},
      {"plugin:fs|exists", {{"path", nullptr}}, "`path`"},
      {"plugin:fs|write_file", {{"path", "/tmp/x"}}, "`path`"},  // needs raw bytes and a header
      {"plugin:opener|open_url", json::object(), "`url`"},
      {"plugin:opener|open_url", {{"url", json::array({"https://a.example"})}}, "`url`"},
      {"plugin:opener|reveal_item_in_dir", json::object(), "`paths`"},
      {"plugin:opener|reveal_item_in_dir", {{"paths", "/tmp/a"}}, "`paths`"},
      {"plugin:opener|reveal_item_in_dir", {{"paths", json::array({"/tmp/a", 1})}}, "`paths`"},
      {"plugin:opener|reveal_item_in_dir", {{"path", 2}}, "`path`"},
      {"plugin:http|fetch", json::object(), "`clientConfig`"},
      {"plugin:http|fetch", {{"clientConfig", 1}}, "`clientConfig`"},
      {"plugin:http|fetch", {{"clientConfig", {{"url", 2}}}}, "clientConfig.url"},
      {"plugin:http|fetch",
       {{"clientConfig", {{"url", "https://a"}, {"headers", "h"}}}},
       "clientConfig.headers"},
      {"plugin:http|fetch_send", json::object(), "`rid`"},
      {"plugin:http|fetch_send", {{"rid", "1"}}, "`rid`"},
      {"plugin:http|fetch_read_body", {{"rid", -1}}, "`rid`"},
      {"plugin:http|fetch_cancel", {{"rid", 1.5}}, "`rid`"},
      {"plugin:http|fetch_cancel_body", {{"rid", nullptr}}, "`rid`"},
      {"session_set", json::object(), "`token`"},
      {"session_set", {{"token", 42}}, "`token`"},
      {"session_set", {{"token", nullptr}}, "`token`"},
      {"session_set", {{"token", json::array({"a"})}}, "`token`"},
  };
  for (const auto& c : cases) {
    const auto got = host_.send(pageCall(c.command, c.args));
    ASSERT_EQ(got.size(), 1u) << c.command << " " << c.args.dump();
    EXPECT_EQ(got[0].kind, BridgeAnswer::Kind::Rejection) << c.command << " " << c.args.dump();
    EXPECT_NE(got[0].text.find(c.names), std::string::npos) << got[0].text;
  }
  EXPECT_TRUE(host_.desktop.asked.empty());
  EXPECT_EQ(host_.store.writes, 0);

  // The texts follow the bridge's own form, naming the nested key after its argument.
  EXPECT_EQ(
      host_.send(pageCall("plugin:dialog|open", {{"options", {{"directory", "yes"}}}}))[0].text,
      "invalid args `options` for command `plugin:dialog|open`: `directory`: invalid type: "
      "string, expected a boolean");
  EXPECT_EQ(host_.send(pageCall("plugin:dialog|message", {{"message", "m"}, {"title", 5}}))[0].text,
            "invalid args `title` for command `plugin:dialog|message`: invalid type: number, "
            "expected a string");
}

// The client-config header is percent-decoded before it is parsed: %7B becomes an unclosed { and
// %5B%5D an empty array. 40 levels fit the size limit and fail on depth; 100000 levels make 200000
// bytes and fail on size first.
TEST_F(HostCommandsTest, RawCallsWithBadMetadataAreRefused) {
  const struct {
    BridgeCall call;
    const char* contains;
  } cases[] = {
      {rawCall("plugin:fs|write_file", {}, {1, 2}), "`path`"},
      {rawCall("plugin:http|fetch", {}, {1}), "`clientConfig`"},
      {rawCall("plugin:http|fetch", {{"client-config", "%7B"}}), "not valid JSON"},
      {rawCall("plugin:http|fetch", {{"client-config", "%5B%5D"}}), "expected an object"},
      {rawCall("plugin:http|fetch", {{"client-config", nested(40)}}), "nested deeper than 32"},
      {rawCall("plugin:http|fetch", {{"client-config", nested(100000)}}), "larger than 65536"},
  };
  for (const auto& c : cases) {
    const auto got = host_.send(c.call);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, BridgeAnswer::Kind::Rejection);
    EXPECT_NE(got[0].text.find(c.contains), std::string::npos) << got[0].text;
  }
  EXPECT_TRUE(host_.desktop.written.empty());
}

TEST_F(HostCommandsTest, NullStandsForAnAbsentOptionalKey) {
  // Null is read as a missing directory, hence not a folder request; a type error here would mean
  // that null was taken for a wrong value.
  auto open = host_.send(pageCall("plugin:dialog|open", {{"options", {{"directory", nullptr}}}}));
  EXPECT_EQ(open[0].text, "only folder selection is supported");
  auto message = host_.send(pageCall("plugin:dialog|message",
                                     {{"message", "m"}, {"title", nullptr}, {"buttons", nullptr}}));
  ASSERT_EQ(message[0].kind, BridgeAnswer::Kind::Json);
  EXPECT_EQ(message[0].json, "Cancel");
  auto named =
      host_.send(pageCall("plugin:dialog|message", {{"message", "m"}, {"buttons", "OkCancel"}}));
  EXPECT_EQ(named[0].json, "Cancel");
  auto save = host_.send(pageCall("plugin:dialog|save", {{"options", nullptr}}));
  EXPECT_EQ(save[0].json, nullptr);  // asked, then cancelled
  // The two messages and the save dialog; the open call was refused before any dialog was shown.
  EXPECT_EQ(host_.desktop.asked.size(), 3u);
}

// A folder named in another encoding: refused with a sentence, and the scope does not grow.
TEST_F(HostCommandsTest, ChosenPathsThatAreNotUtf8AreRefused) {
  // E9 is é in Latin-1, but in UTF-8 it starts a three-byte character, so at the end of the name
  // it is invalid.
  const std::string latin1 = "/tmp/caf\xE9";
  host_.desktop.paths = {latin1, latin1};
  const auto folder =
      host_.send(pageCall("plugin:dialog|open", {{"options", {{"directory", true}}}}));
  const auto save =
      host_.send(pageCall("plugin:dialog|save", {{"options", {{"defaultPath", "a"}}}}));
  for (const auto& got : {folder, save}) {
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, BridgeAnswer::Kind::Rejection);
    // The refusal shows the bad byte as U+FFFD, because the answer goes to the page as text and
    // must itself be valid UTF-8.
    EXPECT_EQ(got[0].text,
              "the chosen path is not valid UTF-8 text, so it cannot be used: /tmp/caf\uFFFD "
              "(rename it, or choose another)");
  }
  // Both the folder and a file under it are tried, since a grant for the folder could cover its
  // contents as well.
  EXPECT_FALSE(host_.scope.isAllowed(latin1));
  EXPECT_FALSE(host_.scope.isAllowed(latin1 + "/a.png"));
}

// The outer object counts as a level: 31 arrays inside it make 32 and pass, 32 make 33 and fail.
// The size counts whitespace: 65536 spaces plus the 7 other characters are over the limit, 65000
// plus 7 are under. Brackets count only outside strings, so the scan has to follow escapes to know
// where a string ends.
TEST(ArgsJson, NestingAndSizeAreCheckedBeforeParsing) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"{\"a\":" + nested(31) + "}", true},
      {"{\"a\":" + nested(32) + "}", false},
      {"{\"a\":\"" + std::string(100, '[') + "\"}", true},     // brackets inside a string
      {"{\"a\":\"\\\"" + std::string(40, '{') + "\"}", true},  // after an escaped quote
      {"{\"a\":\"\\\\\"," + nested(32) + "}", false},          // an escaped backslash ends it
      {"{\"a\":" + std::string(65536, ' ') + "1}", false},     // over 64 KiB
      {"{\"a\":" + std::string(65000, ' ') + "1}", true},
      {"{\"a\":1", false},
      {"\"\xC3\"", false},  // JSON text must be UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseArgsJson(c.text).ok(), c.ok) << c.text.substr(0, 80);
  }
}

// The reported crash: 100,000 nested arrays as clientConfig. Refused by size, and at a size
// under the limit by depth; either way before the value is copied.
TEST_F(HostCommandsTest, DeeplyNestedArgumentsAreRefused) {
  const auto big =
      host_.send(jsonBody("plugin:http|fetch", "{\"clientConfig\":" + nested(100000) + "}"));
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].text,
            "the request body of command plugin:http|fetch is larger than 65536 bytes");
  // 60000 brackets and 17 other characters stay under 65536 bytes, so here the depth limit has to
  // answer.
  const auto deep =
      host_.send(jsonBody("plugin:http|fetch", "{\"clientConfig\":" + nested(30000) + "}"));
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0].text,
            "invalid args for command `plugin:http|fetch`: the arguments are nested deeper than 32 "
            "levels");
  // Well-formed JSON and within both limits, yet refused: arguments are looked up by name, which
  // an array cannot offer.
  const auto notObject = host_.send(jsonBody("session_get", "[1]"));
  EXPECT_EQ(notObject[0].text,
            "invalid args for command `session_get`: the arguments must be a JSON object");
}

// Each command's body limit and refusal are known from its name and caller alone.
TEST_F(HostCommandsTest, AdmissionComesBeforeTheBody) {
  // The limit depends on how the call is sent as well as on its name: plugin:fs|write_file gets
  // the save limit when raw and the JSON limit otherwise, while fetch_send keeps the JSON limit
  // even when raw. A refused command has limit 0. An empty name is answered like an unknown one,
  // which leaves two spaces in its text.
  const struct {
    const char* command;
    bool raw;
    std::string refusal;
    std::size_t limit;
  } cases[] = {
      {"plugin:fs|write_file", true, "", kSaveBodyMaxBytes},
      {"plugin:fs|write_file", false, "", kJsonBodyMaxBytes},
      {"plugin:http|fetch", true, "", kHttpRequestBodyMaxBytes},
      {"plugin:http|fetch", false, "", kJsonBodyMaxBytes},
      {"plugin:http|fetch_send", true, "", kJsonBodyMaxBytes},
      {"plugin:dialog|message", false, "", kJsonBodyMaxBytes},
      {"session_set", false, "", kJsonBodyMaxBytes},
      {"session_set", true, "", kJsonBodyMaxBytes},
      {"plugin:fs|read_file", true, "Command plugin:fs|read_file not allowed by ACL", 0},
      {"plugin:tray|new", true, "command plugin:tray|new not found", 0},
      {"session_gets", true, "command session_gets not found", 0},
      {"", false, "command  not found", 0},
  };
  for (const auto& c : cases) {
    BridgeCall call = pageCall(c.command);
    call.raw = c.raw;
    const Admission a = host_.bridge.admit(call);
    EXPECT_EQ(a.refusal, c.refusal) << c.command;
    EXPECT_EQ(a.maxBodyBytes, c.limit) << c.command << " raw " << c.raw;
  }
  BridgeCall foreign = pageCall("plugin:fs|write_file");
  foreign.origin = "https://evil.example";
  EXPECT_EQ(host_.bridge.admit(foreign).refusal, "caller not allowed");

  // The bridge holds a body to its command's limit even when the transport did not.
  const auto over = host_.send(jsonBody("session_get", std::string(kJsonBodyMaxBytes + 1, ' ')));
  EXPECT_EQ(over[0].text, "the request body of command session_get is larger than 65536 bytes");
  // One byte over the JSON limit, which holds for this command even when it is sent raw.
  const auto rawOver = host_.send(
      rawCall("plugin:http|fetch_cancel", {}, std::vector<std::uint8_t>(kJsonBodyMaxBytes + 1)));
  EXPECT_EQ(rawOver[0].kind, BridgeAnswer::Kind::Rejection);
}

TEST(Bridge, FailuresInsideHandlersAndAnswersBecomeOneRejection) {
  const ApplicationContext context = buildApplicationContext();
  Bridge bridge(*context.grants);
  // value() returns the default for a missing key but throws when the key holds another type, as
  // the "x" sent here does.
  bridge.addService("plugin:app|name", [](const BridgeCall& call, const CommandDecision&, Reply) {
    (void)call.args.value("n", false);  // throws for a non-boolean
  });
  // Throws without replying, so the rejection written by the bridge is the caller's only answer.
  bridge.addService("plugin:app|identifier", [](const BridgeCall&, const CommandDecision&, Reply) {
    throw std::runtime_error("boom");
  });
  // The first answer cannot be encoded and turns into a rejection, which uses up the call's one
  // answer; the second reply must be dropped, or got would hold two.
  bridge.addService("plugin:app|bundle_type",
                    [](const BridgeCall&, const CommandDecision&, Reply reply) {
                      reply(BridgeAnswer::ofJson("caf\xE9"));  // not UTF-8: cannot be encoded
                      reply(BridgeAnswer::ofJson("again"));
                    });
  bridge.addService("plugin:app|version",
                    [](const BridgeCall&, const CommandDecision&, Reply reply) {
                      reply(BridgeAnswer::ofJson({{"v", "0.4.0"}}));
                    });
  const struct {
    const char* command;
    json args;
    BridgeAnswer::Kind kind;
    std::string text;
  } cases[] = {
      {"plugin:app|name",
       {{"n", "x"}},
       BridgeAnswer::Kind::Rejection,
       "command plugin:app|name failed: [json.exception.type_error.302] type must be boolean, "
       "but is string"},
      {"plugin:app|identifier",
       {},
       BridgeAnswer::Kind::Rejection,
       "command plugin:app|identifier failed: boom"},
      {"plugin:app|bundle_type",
       {},
       BridgeAnswer::Kind::Rejection,
       "the answer of command plugin:app|bundle_type could not be encoded: "
       "[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0xE9"},
      {"plugin:app|version", {}, BridgeAnswer::Kind::Json, "{\"v\":\"0.4.0\"}"},
  };
  for (const auto& c : cases) {
    std::vector<BridgeAnswer> got;
    bridge.dispatch(pageCall(c.command, c.args), [&got](BridgeAnswer a) { got.push_back(a); });
    // got is read right after dispatch, so these handlers have to answer before dispatch returns.
    // The count catches both a lost answer and a doubled one, and guards got[0].
    ASSERT_EQ(got.size(), 1u) << c.command;
    EXPECT_EQ(got[0].kind, c.kind) << c.command;
    EXPECT_EQ(got[0].text, c.text) << c.command;
  }
}

}  // namespace
}  // namespace vorn
