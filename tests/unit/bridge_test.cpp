/*
 * These tests drive the bridge through its dispatch call and compare the answers, with a harness
 * that joins it to a counting service and to the session commands over a store held in memory. The
 * store queues each operation until the test finishes it, so a test can tell a call refused
 * outright from one waiting for the store, and can see how many operations are under way. Tests of
 * refusals collect the answer at once; tests of stored tokens dispatch first, then drain the queue
 * and look at the answers.
 */
#include "services/bridge.h"

#include <gtest/gtest.h>

#include <deque>

#include "context/application_context.h"
#include "host_commands_fakes.h"
#include "services/session_commands.h"

namespace vorn {
namespace {

// A credential store whose operations finish only when the test says so, like the keyring.
class DeferredStore final : public CredentialStore {
 public:
  // The value and the failure count are looked at when the job runs, not when it is queued, so a
  // read finished after a write sees what that write stored.
  void read(std::function<void(Result<std::optional<std::string>>)> done) override {
    pending.push_back([this, done] {
      if (failReads > 0) {
        --failReads;
        done(Result<std::optional<std::string>>::failure("the keyring is locked"));
        return;
      }
      done(Result<std::optional<std::string>>::success(value));
    });
  }
  // The count goes up at the call while the value changes only when the job is finished, so a
  // count of zero means no write was even asked for.
  void write(const std::string& secret, std::function<void(Status)> done) override {
    ++writes;
    pending.push_back([this, secret, done] {
      value = secret;
      done(Status::success());
    });
  }
  void remove(std::function<void(Status)> done) override {
    pending.push_back([this, done] {
      value.reset();
      done(Status::success());
    });
  }
  // The queue must not be empty. The job is taken off the queue before it runs, because its
  // callback may queue the next operation on the same deque.
  void finishOne() {
    auto job = std::move(pending.front());
    pending.pop_front();
    job();
  }

  std::optional<std::string> value;
  std::deque<std::function<void()>> pending;
  int writes = 0;
  int failReads = 0;
};

using testing::pageCall;

// Members are built in the order they are declared, so the context exists before the bridge takes
// its grants and the store before the session takes it. The handlers capture this, so a harness
// has to stay where it was built.
struct Harness {
  Harness() : context(buildApplicationContext()), bridge(*context.grants), session(store) {
    bridge.addService("plugin:app|version",
                      [this](const BridgeCall&, const CommandDecision&, Reply r) {
                        ++serviceRuns;
                        r(BridgeAnswer::ofJson("0.4.0"));
                      });
    bridge.addOwnCommands(SessionCommands::commandNames(),
                          [this](const BridgeCall& c, Reply& r) { return session.handle(c, r); });
  }
  // Suits only calls answered before dispatch returns: the callback refers to the local vector,
  // which an answer arriving later would no longer find. Calls that wait for the store are
  // dispatched directly, with a collector that outlives them.
  std::vector<BridgeAnswer> send(const BridgeCall& call) {
    std::vector<BridgeAnswer> got;
    bridge.dispatch(call, [&got](BridgeAnswer a) { got.push_back(std::move(a)); });
    return got;
  }
  ApplicationContext context;
  DeferredStore store;
  Bridge bridge;
  SessionCommands session;
  int serviceRuns = 0;
};

TEST(Bridge, RefusesCallersOtherThanTheMainPageBeforeAnyWork) {
  Harness h;
  // The third row differs from the others in not being the main view, and the fourth adds a suffix
  // to its origin, which a comparison by prefix would let through.
  struct Case {
    std::string origin;
    bool mainView;
  } cases[] = {{"https://evil.example", true},
               {"", true},
               {"vorn://localhost", false},
               {"vorn://localhost.evil", true},
               {"null", true}};
  for (const auto& c : cases) {
    for (const char* command : {"plugin:app|version", "session_get", "session_set"}) {
      BridgeCall call = pageCall(command, {{"token", "t"}});
      call.origin = c.origin;
      call.fromMainView = c.mainView;
      const auto got = h.send(call);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].kind, BridgeAnswer::Kind::Rejection) << c.origin << " " << command;
    }
  }
  // The refusals alone would not show that nothing ran; these two counts do, for the service and
  // for the store.
  EXPECT_EQ(h.serviceRuns, 0);
  EXPECT_EQ(h.store.pending.size(), 0u);
}

TEST(Bridge, GrantCheckThenServiceThenOwnCommands) {
  Harness h;
  // The harness registers no service for either plugin:process|exit or plugin:tray|new, yet the
  // first is refused by the grant and only the second as not found, so the grant is checked before
  // the lookup. The last two rows show that own commands match neither in another case nor by a
  // prefix.
  const struct {
    std::string command;
    BridgeAnswer::Kind kind;
    std::string text;
  } cases[] = {
      {"plugin:app|version", BridgeAnswer::Kind::Json, "\"0.4.0\""},  // the encoded answer
      {"plugin:process|exit", BridgeAnswer::Kind::Rejection,
       "Command plugin:process|exit not allowed by ACL"},
      {"plugin:tray|new", BridgeAnswer::Kind::Rejection, "command plugin:tray|new not found"},
      {"session_GET", BridgeAnswer::Kind::Rejection, "command session_GET not found"},
      {"session", BridgeAnswer::Kind::Rejection, "command session not found"},
  };
  for (const auto& c : cases) {
    const auto got = h.send(pageCall(c.command));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, c.kind) << c.command;
    EXPECT_EQ(got[0].text, c.text) << c.command;
  }
  // The same command was answered above, so the window label alone turns the grant down.
  BridgeCall otherWindow = pageCall("plugin:app|version");
  otherWindow.windowLabel = "second";
  EXPECT_EQ(h.send(otherWindow)[0].text, "Command plugin:app|version not allowed by ACL");
}

// A raw body is admitted by its command, the caller's grant and its announced length before it
// is sent: the page asks first, so that a body the host would refuse never leaves it.
TEST(Bridge, ARawBodyIsAdmittedBeforeItIsSent) {
  Harness h;
  h.bridge.addService(
      "plugin:fs|write_file",
      [](BridgeCall&, const CommandDecision&, Reply r) { r(BridgeAnswer::ofJson(nullptr)); }, 1000);
  // The limit is inclusive: 1000 bytes pass and 1001 are refused. Where the command is unknown or
  // not granted, that is the answer even for a length of 1.
  const struct {
    nlohmann::json args;
    BridgeAnswer::Kind kind;
    std::string text;
  } cases[] = {
      {{{"command", "plugin:fs|write_file"}, {"length", 1000u}}, BridgeAnswer::Kind::Json, "null"},
      {{{"command", "plugin:fs|write_file"}, {"length", 1001u}},
       BridgeAnswer::Kind::Rejection,
       "the request body of command plugin:fs|write_file is larger than 1000 bytes"},
      {{{"command", "vorn_no_such_command"}, {"length", 1u}},
       BridgeAnswer::Kind::Rejection,
       "command vorn_no_such_command not found"},
      {{{"command", "plugin:fs|read_file"}, {"length", 1u}},
       BridgeAnswer::Kind::Rejection,
       "Command plugin:fs|read_file not allowed by ACL"},
      // Bodies of the session commands are JSON, at most 64 KiB.
      {{{"command", "session_set"}, {"length", 65537u}},
       BridgeAnswer::Kind::Rejection,
       "the request body of command session_set is larger than 65536 bytes"},
      {{{"command", "plugin:fs|write_file"}},
       BridgeAnswer::Kind::Rejection,
       "invalid args `length` for command `vorn_bridge_admit`: command vorn_bridge_admit missing "
       "required key length"},
  };
  for (const auto& c : cases) {
    const auto got = h.send(pageCall("vorn_bridge_admit", c.args));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, c.kind) << c.args.dump();
    EXPECT_EQ(got[0].text, c.text) << c.args.dump();
  }
  // These arguments were admitted in the first case, so only the changed origin can cause the
  // refusal.
  BridgeCall stranger = pageCall("vorn_bridge_admit", cases[0].args);
  stranger.origin = "https://evil.example";
  EXPECT_EQ(h.send(stranger)[0].text, "caller not allowed");
}

TEST(Bridge, TheAnnouncedLengthBoundsTheBodyRead) {
  Admission admitted;
  admitted.maxBodyBytes = 1000;
  // An announced length can lower the bound but not raise it: 12 gives 12, and none at all keeps
  // 1000. A number too long for 64 bits counts as too large, not as malformed, while empty text is
  // malformed and differs from no announcement.
  const struct {
    const char* announced;
    std::string refusal;
    std::size_t maxBodyBytes;
  } cases[] = {
      {nullptr, "", 1000},
      {"1000", "", 1000},
      {"12", "", 12},
      {"0", "", 0},
      {"1001", "the request body of command c is larger than 1000 bytes", 0},
      {"99999999999999999999999", "the request body of command c is larger than 1000 bytes", 0},
      {"", "the announced length of the request body of command c is not a number", 0},
      {"-1", "the announced length of the request body of command c is not a number", 0},
      {"1e3", "the announced length of the request body of command c is not a number", 0},
  };
  for (const auto& c : cases) {
    const Admission got = withAnnouncedLength(admitted, "c", c.announced);
    EXPECT_EQ(got.refusal, c.refusal) << (c.announced ? c.announced : "none");
    // A refused admission is not checked for its bound, so the zeros in the refused rows carry no
    // meaning.
    if (got) {
      EXPECT_EQ(got.maxBodyBytes, c.maxBodyBytes) << c.announced;
    }
  }
}

TEST(SessionCommands, BadTokensAreRefusedBeforeTheStoreIsTouched) {
  Harness h;
  // A missing token, a number, a null and a text of 4097 characters each fail differently, so only
  // a telling part of the message is compared.
  const struct {
    nlohmann::json args;
    std::string contains;
  } cases[] = {
      {nlohmann::json::object(), "token"},
      {{{"token", 42}}, "token"},
      {{{"token", nullptr}}, "session_set"},
      {{{"token", std::string(4097, 'a')}}, "token too long"},
  };
  for (const auto& c : cases) {
    const auto got = h.send(pageCall("session_set", c.args));
    // An answer is here although no store job was finished, so the refusal did not wait for the
    // store.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, BridgeAnswer::Kind::Rejection);
    EXPECT_NE(got[0].text.find(c.contains), std::string::npos) << got[0].text;
  }
  EXPECT_EQ(h.store.writes, 0);
  EXPECT_TRUE(h.store.pending.empty());
}

TEST(SessionCommands, RunOneAtATimeInCallOrder) {
  Harness h;
  std::vector<nlohmann::json> answers;
  // The vector is shared by the four calls, so its order is the order in which they were answered.
  auto collect = [&answers](BridgeAnswer a) { answers.push_back(a.json); };
  h.bridge.dispatch(pageCall("session_set", {{"token", "one"}}), collect);
  h.bridge.dispatch(pageCall("session_get"), collect);
  h.bridge.dispatch(pageCall("session_clear"), collect);
  h.bridge.dispatch(pageCall("session_get"), collect);
  EXPECT_EQ(h.store.pending.size(), 1u);  // the next waits for the one before
  while (!h.store.pending.empty()) h.store.finishOne();
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], nullptr);
  EXPECT_EQ(answers[1], "one");
  // The clear itself answers null, and so does the get after it: an empty store is an answer, not
  // a failure.
  EXPECT_EQ(answers[2], nullptr);
  EXPECT_EQ(answers[3], nullptr);
}

TEST(SessionCommands, ReadAheadAnswersTheFirstGetUnlessAWriteCameFirst) {
  using Calls = std::vector<std::pair<std::string, nlohmann::json>>;
  // In the third row the discarded read, the write and a fresh read make three operations. Had the
  // get taken the early read, it would have answered "stored" instead of "new".
  const struct {
    const char* what;
    Calls calls;
    std::vector<nlohmann::json> answers;
    int reads;  // store operations in all, the read ahead included
  } cases[] = {
      {"the first get takes the read", {{"session_get", {}}}, {"stored"}, 1},
      {"and only the first", {{"session_get", {}}, {"session_get", {}}}, {"stored", "stored"}, 2},
      {"a set before it drops it",
       {{"session_set", {{"token", "new"}}}, {"session_get", {}}},
       {nullptr, "new"},
       3},
      {"a clear before it drops it",
       {{"session_clear", {}}, {"session_get", {}}},
       {nullptr, nullptr},
       3},
  };
  for (const auto& c : cases) {
    // Each case needs its own harness, since a read ahead serves one get and the stored value
    // changes.
    Harness h;
    h.store.value = "stored";
    // The read is still unfinished when the calls below arrive, so they meet it while it is
    // pending.
    h.session.readAhead();
    std::vector<nlohmann::json> answers;
    for (const auto& [command, args] : c.calls) {
      h.bridge.dispatch(pageCall(command, args),
                        [&answers](BridgeAnswer a) { answers.push_back(a.json); });
    }
    // Finishing one job can queue another, so operations are counted while draining, not from the
    // queue's length beforehand.
    int operations = 0;
    while (!h.store.pending.empty()) {
      h.store.finishOne();
      ++operations;
    }
    EXPECT_EQ(answers, c.answers) << c.what;
    EXPECT_EQ(operations, c.reads) << c.what;
  }
}

TEST(SessionCommands, AFailedReadAheadLeavesTheGetToReadAgain) {
  Harness h;
  h.store.value = "stored";
  // Only the first read fails, and the read ahead uses that failure up. The get then reads again
  // and answers "stored", so the page does not see the early failure.
  h.store.failReads = 1;
  h.session.readAhead();
  std::vector<BridgeAnswer> answers;
  h.bridge.dispatch(pageCall("session_get"),
                    [&answers](BridgeAnswer a) { answers.push_back(std::move(a)); });
  while (!h.store.pending.empty()) h.store.finishOne();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].kind, BridgeAnswer::Kind::Json);
  EXPECT_EQ(answers[0].json, "stored");
}

}  // namespace
}  // namespace vorn
