#include "services/download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "standin.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standin_ = std::make_unique<test::HttpsStandin>(); }
  static void TearDownTestSuite() { standin_.reset(); }
  static std::string url(std::string_view path) { return standin_->url(path); }
  static const std::string& ca() { return standin_->certFile(); }

  static std::unique_ptr<test::HttpsStandin> standin_;
};

std::unique_ptr<test::HttpsStandin> DownloadTest::standin_;

TEST_F(DownloadTest, FetchesTheWholeBodyWithItsEvents) {
  std::optional<std::uint64_t> length;
  std::size_t received = 0;
  int starts = 0;
  DownloadHooks hooks;
  hooks.started = [&](std::optional<std::uint64_t> n) {
    length = n;
    ++starts;
  };
  hooks.chunk = [&](std::size_t n) { received += n; };
  const auto bytes = downloadHttps(url("/bytes?n=300000"), ca(), hooks);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes.value().size(), 300000u);
  EXPECT_EQ(length, 300000u);
  EXPECT_EQ(received, 300000u);
  EXPECT_EQ(starts, 1) << "started is told once, before the first chunk";
}

// A server that takes the request and then goes quiet ends the download with its own reason,
// well before the stand-in would have answered.
TEST_F(DownloadTest, EveryWaitEnds) {
  struct Case {
    const char* path;
    DownloadLimits limits;
    const char* reason;
  };
  const auto limits = [](std::chrono::milliseconds answer, std::chrono::milliseconds idle,
                         std::chrono::milliseconds total) {
    DownloadLimits l;
    l.answer = answer;
    l.idle = idle;
    l.total = total;
    return l;
  };
  const Case cases[] = {
      {"/slow?ms=8000", limits(400ms, 0ms, 0ms), "the server did not answer within 400 ms"},
      {"/slow?ms=8000&before=body", limits(0ms, 400ms, 0ms),
       "the download stalled: nothing arrived for 400 ms"},
      {"/slow?ms=8000", limits(0ms, 0ms, 400ms), "the download took longer than 400 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto started = Clock::now();
    const auto bytes = downloadHttps(url(c.path), ca(), {}, c.limits);
    const auto elapsed = Clock::now() - started;
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), c.reason);
    EXPECT_GE(elapsed, 400ms);
    EXPECT_LT(elapsed, 2s);
  }
  // A slow but steady answer is no stall.
  DownloadLimits steady = limits(1000ms, 1000ms, 0ms);
  const auto bytes = downloadHttps(url("/slow?ms=500&before=body&n=10"), ca(), {}, steady);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes.value().size(), 10u);
}

// The answer goes to the sink as it arrives; an announced length over the limit is refused
// before any of the body, and the sink can end the download with its own reason.
TEST_F(DownloadTest, TheAnswerIsBoundedAndGoesToTheSink) {
  struct Case {
    const char* path;
    std::size_t maxBytes;
    bool sinkFails;
    std::string outcome;  // "ok <bytes>" or the failure
  };
  const Case cases[] = {
      {"/bytes?n=300000", 300000, false, "ok 300000"},
      {"/bytes?n=300001", 300000, false,
       "the server announced 300001 bytes, more than the 300000 allowed"},
      {"/bytes?n=3000000000", 1000, false,
       "the server announced 3000000000 bytes, more than the 1000 allowed"},
      {"/bytes?n=300000", 300000, true, "the disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::size_t sunk = 0;
    bool started = false;
    DownloadHooks hooks;
    hooks.started = [&](std::optional<std::uint64_t>) { started = true; };
    DownloadLimits limits;
    limits.maxBytes = c.maxBytes;
    const auto begun = Clock::now();
    const Status done = downloadHttpsTo(
        url(c.path), ca(),
        [&](std::span<const std::uint8_t> piece) {
          sunk += piece.size();
          return c.sinkFails ? Status::failure("the disk is full") : Status::success();
        },
        hooks, limits);
    EXPECT_EQ(done ? "ok " + std::to_string(sunk) : done.error(), c.outcome);
    if (c.outcome.starts_with("the server announced")) {
      EXPECT_FALSE(started);
      EXPECT_EQ(sunk, 0u);
      EXPECT_LT(Clock::now() - begun, 1s);
    }
  }
}

// The flag is raised once the server holds the request (the transfer is set up and waiting), and
// the time is taken from the raise: a loaded machine's slow start is not the stop's.
TEST_F(DownloadTest, TheStopFlagEndsADownloadAtOnce) {
  std::atomic<bool> stop{false};
  DownloadLimits limits;
  limits.stop = &stop;
  static int runs = 0;
  const std::string path = "/slow?ms=8000&before=body&run=" + std::to_string(++runs);
  bool held = false;
  Clock::time_point raised;
  std::thread raise([&] {
    for (const auto end = Clock::now() + 30s; !held && Clock::now() < end;) {
      if (const auto log = downloadHttps(url("/log"), ca())) {
        const auto requests = nlohmann::json::parse(log.value())["requests"];
        for (const auto& entry : requests) {
          held = held || (entry["path"] == path && entry["state"] == "open");
        }
      }
      if (!held) std::this_thread::sleep_for(20ms);
    }
    raised = Clock::now();
    stop = true;
  });
  const auto bytes = downloadHttps(url(path), ca(), {}, limits);
  const auto ended = Clock::now();
  raise.join();
  ASSERT_TRUE(held) << "the server never had the request";
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "the download was stopped");
  // Well within the server's eight seconds; the flag is looked at every tenth of a second.
  EXPECT_LT(ended - raised, 2s);
}

}  // namespace
}  // namespace vorn
