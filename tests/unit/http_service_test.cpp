#include "services/http_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/curl_loader.h"
#include "standin.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Byte `offset` of the stand-in's /bytes pattern.
std::uint8_t patternByte(std::uint64_t offset) {
  // Each 64 KiB block is the first one rotated by a further 4099 places, so a lost, repeated or
  // swapped block shows up as a wrong byte. Offset 65536 gives j = 4099, then 7 * 4099 + 16 =
  // 28709, whose low byte is 37, whereas offset 0 gives 0.
  const std::uint64_t j = (offset % 65536 + 4099 * (offset / 65536)) % 65536;
  // Without the j >> 8 term the values would repeat after 256 bytes. With it, offset 256 gives
  // 1793 & 255 = 1 instead of the 0 at offset 0.
  return static_cast<std::uint8_t>((7 * j + (j >> 8)) & 255);
}

// The same pattern, checked chunk by chunk as a stream arrives.
class PatternChecker {
 public:
  PatternChecker() {
    // Below 65536 the block number is 0, so this table holds the unrotated block, and later blocks
    // are looked up in it by a shifted index.
    for (std::uint32_t j = 0; j < 65536; ++j) block_[j] = patternByte(j);
  }
  // False at the first byte that differs.
  bool check(const std::uint8_t* data, std::size_t count) {
    // The position carries over from one call to the next, so chunks must be passed in stream
    // order but may have any size. A mismatch returns before the increment, which leaves offset()
    // at the wrong byte for the caller's message.
    for (std::size_t i = 0; i < count; ++i, ++offset_) {
      const std::uint64_t k = offset_ >> 16;
      // Masking with 0xFFFF equals the modulo 65536 in patternByte, so both follow the same
      // formula.
      if (data[i] != block_[(offset_ + 4099 * k) & 0xFFFF]) return false;
    }
    return true;
  }
  std::uint64_t offset() const { return offset_; }

 private:
  std::array<std::uint8_t, 65536> block_{};
  std::uint64_t offset_ = 0;
};

// Escapes everything but the unreserved URL characters, so a whole URL can travel as one query
// value: "/echo?hop=1" becomes "%2Fecho%3Fhop%3D1". Encoding twice is meaningful, since the
// percent sign is itself escaped.
std::string urlEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // A plain char may be negative for bytes above 127, which would be invalid for isalnum and
    // would index kHex out of range.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string hex(const Bytes& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::optional<std::string> headerValue(const HttpHeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // The sizes are compared first because this form of std::equal reads as many characters from
    // the name as the key has. The first matching header wins, so repeated ones need a loop of
    // their own.
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> echoedHeader(const nlohmann::json& echo, std::string_view name) {
  HttpHeaderList headers;
  for (const auto& pair : echo["headers"]) headers.emplace_back(pair[0], pair[1]);
  return headerValue(headers, name);
}

// Runs what the service posts, on the test's thread, as the main loop would.
class TaskQueue {
 public:
  HttpService::Post poster() {
    // The returned function keeps a pointer to this queue, so the queue must outlive whoever
    // posts. Posting only stores the task under the lock, and the task runs later in runUntil.
    return [this](HttpService::Task task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      ready_.notify_one();
    };
  }

  // Runs posted tasks until `done` holds; false when `limit` passed first.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // One deadline covers the whole call, not each task. The limit stops the waiting, not a
    // running task, and a task already queued at the deadline is still run.
    const auto deadline = Clock::now() + limit;
    // The condition is tested before any waiting and again after each single task, so the call
    // stops as soon as one task makes it true and leaves later tasks queued. It is read without
    // the lock, which suits state that is changed by tasks on this same thread.
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return false;
      HttpService::Task task = std::move(tasks_.front());
      tasks_.pop_front();
      // The task runs unlocked because it may cause another post, which would block forever on a
      // mutex this thread already holds.
      lock.unlock();
      task();
    }
    return true;
  }

  void runFor(std::chrono::milliseconds duration) {
    // The condition never holds, so this pumps the queue for the full duration. Tests use it
    // instead of a plain sleep, so that answers arriving meanwhile are delivered.
    runUntil([] { return false; }, duration);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<HttpService::Task> tasks_;
};

// A loopback listener that never accepts: any connection attempt stays visible in its queue.
class SilentListener {
 public:
  explicit SilentListener(int backlog = 16) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, and getsockname below reads back which one it
    // chose.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, backlog) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("could not listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() {
    for (const int fd : fillers_) close(fd);
    close(fd_);
  }
  // A copy would close the same descriptors a second time.
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

  bool wasReached() const {
    // A listening socket turns readable once a finished connection waits to be accepted. The zero
    // timeout makes this a snapshot, so callers first allow some time for a stray connection to
    // show up.
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

  // With the accept queue full, the kernel drops further connection attempts unanswered.
  void fillBacklog() {
    // On Linux a backlog of 0 still admits one connection, so several are opened to be sure the
    // queue is full.
    for (int i = 0; i < 3; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in address = loopback(port_);
      // A non-blocking connect normally reports that it is still in progress, so its result says
      // nothing useful here. The descriptors stay open until the destructor, because they have to
      // keep occupying the queue.
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(fd);
    }
    std::this_thread::sleep_for(50ms);
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }

  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

class HttpServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standin_ = std::make_unique<test::HttpsStandin>(); }
  static void TearDownTestSuite() { standin_.reset(); }

  void SetUp() override {
    allowOrigin(standin().origin());
    service_ = makeService(standin().certFile());
  }

  static const test::HttpsStandin& standin() { return *standin_; }
  static std::string url(std::string_view path) { return standin().url(path); }

  std::unique_ptr<HttpService> makeService(std::string caFile, HttpService::Options options = {}) {
    options.extraCaFile = std::move(caFile);
    // The service gets its two links to the fixture here: where to post answers, and whom to ask
    // whether a URL is allowed. Both refer back to the fixture's members, so those must outlive
    // the service.
    return std::make_unique<HttpService>(
        queue_.poster(), [this](const std::string& target) { return scope(target); }, options);
  }

  // The scope of the tests: the listed origins, any path.
  std::optional<std::string> scope(const std::string& target) {
    std::lock_guard lock(scopeMutex_);
    for (const auto& origin : allowedOrigins_) {
      if (target.starts_with(origin + "/")) return std::nullopt;
    }
    return "url not allowed on the configured scope: " + target;
  }

  void allowOrigin(std::string origin) {
    std::lock_guard lock(scopeMutex_);
    allowedOrigins_.push_back(std::move(origin));
  }

  static HttpRequest request(std::string target, std::string method = "GET",
                             HttpHeaderList headers = {}, Bytes body = {}) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(target);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
  }

  Result<HttpResponseHead> send(std::uint64_t requestId) {
    // The slot is shared with the callback because the wait below may give up first. A late answer
    // then writes into memory that still exists, not into a finished stack frame.
    auto out = std::make_shared<std::optional<Result<HttpResponseHead>>>();
    service_->send(requestId, [out](Result<HttpResponseHead> r) { out->emplace(std::move(r)); });
    if (!queue_.runUntil([&] { return out->has_value(); })) {
      return Result<HttpResponseHead>::failure("(no answer in time)");
    }
    return std::move(**out);
  }

  Result<HttpResponseHead> fetch(HttpRequest r) {
    const auto created = service_->create(std::move(r));
    // A refusal by create comes back in the same form as a failed transfer, so tests that care
    // about the difference call create themselves.
    if (!created) return Result<HttpResponseHead>::failure(created.error());
    return send(created.value());
  }

  Result<HttpResponseHead> fetch(const std::string& target) { return fetch(request(target)); }

  // Starts a read; the shared slot fills when its answer has run on the queue.
  std::shared_ptr<std::optional<Result<Bytes>>> startRead(std::uint64_t bodyId) {
    auto out = std::make_shared<std::optional<Result<Bytes>>>();
    service_->readBody(bodyId, [out](Result<Bytes> r) { out->emplace(std::move(r)); });
    return out;
  }

  Result<Bytes> read(std::uint64_t bodyId) {
    auto out = startRead(bodyId);
    if (!queue_.runUntil([&] { return out->has_value(); })) {
      return Result<Bytes>::failure("(no answer in time)");
    }
    return std::move(**out);
  }

  Result<std::string> readAll(std::uint64_t bodyId) {
    std::string text;
    while (true) {
      auto chunk = read(bodyId);
      if (!chunk) return Result<std::string>::failure(chunk.error());
      // The last byte of a chunk is a flag, not data, and 1 marks the end. A body "hi" may thus
      // come as 'h', 'i' and a flag other than 1, followed by a chunk holding just 1. An answer
      // must never be empty, since back() needs an element.
      if (chunk.value().back() == 1) return Result<std::string>::success(text);
      text.append(chunk.value().begin(), chunk.value().end() - 1);
    }
  }

  // Reads the body to its end, checking each byte against the /bytes pattern; answers the
  // number of bytes read, or the first fault.
  Result<std::uint64_t> readPattern(std::uint64_t bodyId,
                                    std::chrono::milliseconds pauseFirstReads = 0ms) {
    PatternChecker checker;
    for (int reads = 0;; ++reads) {
      // Pausing before the first 20 reads makes a slow consumer: at 10 ms each this adds about 200
      // ms, after which the rest is read at full speed.
      if (reads < 20 && pauseFirstReads > 0ms) std::this_thread::sleep_for(pauseFirstReads);
      auto chunk = read(bodyId);
      if (!chunk) return Result<std::uint64_t>::failure(chunk.error());
      const Bytes& bytes = chunk.value();
      if (bytes.back() == 1) {
        // Stricter than readAll, which would silently drop data sent along with the end flag.
        if (bytes.size() != 1) return Result<std::uint64_t>::failure("data before end flag");
        return Result<std::uint64_t>::success(checker.offset());
      }
      // The flag byte is not counted towards the limit. The limit is taken from default options,
      // so this helper suits services that keep the default chunk size.
      if (bytes.size() - 1 > HttpService::Options{}.maxChunkBytes) {
        return Result<std::uint64_t>::failure("chunk of " + std::to_string(bytes.size()));
      }
      if (!checker.check(bytes.data(), bytes.size() - 1)) {
        return Result<std::uint64_t>::failure("wrong byte at " + std::to_string(checker.offset()));
      }
    }
  }

  Result<nlohmann::json> fetchJson(HttpRequest r) {
    auto head = fetch(std::move(r));
    if (!head) return Result<nlohmann::json>::failure(head.error());
    auto text = readAll(head.value().bodyId);
    if (!text) return Result<nlohmann::json>::failure(text.error());
    return Result<nlohmann::json>::success(nlohmann::json::parse(text.value()));
  }

  // The stand-in's record of the request whose path is `path`.
  nlohmann::json logEntry(const std::string& path) {
    // The log is fetched through the service under test, so it needs a free transfer place and the
    // origin must still be allowed. The first entry with the path is returned, and a null json
    // means that the log could not be fetched or has no such entry.
    const auto log = fetchJson(request(url("/log")));
    if (log) {
      for (const auto& entry : log.value()["requests"]) {
        if (entry["path"] == path) return entry;
      }
    }
    return nullptr;
  }

  static std::unique_ptr<test::HttpsStandin> standin_;
  TaskQueue queue_;  // outlives the service, which posts onto it
  std::mutex scopeMutex_;
  std::vector<std::string> allowedOrigins_;
  // Declared last and therefore destroyed first, while the queue, the scope mutex and the origin
  // list that its callbacks use still exist.
  std::unique_ptr<HttpService> service_;
};

std::unique_ptr<test::HttpsStandin> HttpServiceTest::standin_;

TEST_F(HttpServiceTest, StreamsFiftyMegabytesByteExact) {
  // 50 MiB spans 800 pattern blocks, so the check passes through 800 different rotations.
  const std::uint64_t size = 50 * kMiB;
  const auto head = fetch(url("/bytes?n=" + std::to_string(size)));
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head.value().status, 200);
  const auto read = readPattern(head.value().bodyId);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), size);
}

TEST_F(HttpServiceTest, SlowReaderHoldsTheDownloadBackAndStillGetsExactBytes) {
  const std::uint64_t size = 24 * kMiB;
  const std::string path = "/bytes?n=" + std::to_string(size) + "&case=slow";
  const auto head = fetch(url(path));
  ASSERT_TRUE(head) << head.error();

  // Nothing reads the body during this pause. A service that kept downloading regardless could
  // take in the whole 24 MiB, and the log would then show more than the 12 MiB allowed below.
  queue_.runFor(300ms);
  const auto entry = logEntry(path);
  ASSERT_FALSE(entry.is_null());
  EXPECT_EQ(entry["state"], "open");
  // Only the bounded buffer and the sockets' own buffers can hold what was sent.
  EXPECT_LT(entry["bytes_sent"].get<std::uint64_t>(), size / 2);

  // Reading after the stall shows that the held-back transfer resumes without losing or repeating
  // a byte.
  const auto read = readPattern(head.value().bodyId, 10ms);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), size);
}

TEST_F(HttpServiceTest, CancellingStopsARequestAtEveryStage) {
  const auto started = Clock::now();

  const auto notSent = service_->create(request(url("/slow?ms=5000")));
  ASSERT_TRUE(notSent);
  // Cancelled before sending: the id is used up, so the later send has to fail instead of starting
  // the request.
  service_->cancelRequest(notSent.value());
  EXPECT_FALSE(send(notSent.value()));

  const auto waitingForHead = service_->create(request(url("/slow?ms=5000")));
  ASSERT_TRUE(waitingForHead);
  auto head = std::make_shared<std::optional<Result<HttpResponseHead>>>();
  service_->send(waitingForHead.value(),
                 [head](Result<HttpResponseHead> r) { head->emplace(std::move(r)); });
  // Long enough for the request to be under way, yet far below the server's delay of 5 seconds, so
  // the head is still outstanding when it is cancelled.
  queue_.runFor(200ms);
  ASSERT_FALSE(head->has_value());
  service_->cancelRequest(waitingForHead.value());
  // The 2 second limit ends before the server would answer, so a result within it can only stem
  // from the cancellation.
  ASSERT_TRUE(queue_.runUntil([&] { return head->has_value(); }, 2s));
  ASSERT_FALSE(**head);
  EXPECT_EQ((*head)->error(), "Request cancelled");

  const auto waitingForBody = service_->create(request(url("/slow?ms=5000&before=body")));
  ASSERT_TRUE(waitingForBody);
  const auto bodyHead = send(waitingForBody.value());
  ASSERT_TRUE(bodyHead) << bodyHead.error();
  // The head is already here and a read is pending. Cancelling by the request id must therefore
  // reach the body and answer that read, not leave its callback waiting.
  const auto chunk = startRead(bodyHead.value().bodyId);
  queue_.runFor(200ms);
  ASSERT_FALSE(chunk->has_value());
  service_->cancelRequest(waitingForBody.value());
  ASSERT_TRUE(queue_.runUntil([&] { return chunk->has_value(); }, 2s));
  ASSERT_FALSE(**chunk);
  EXPECT_EQ((*chunk)->error(), "Request cancelled");
  EXPECT_FALSE(read(bodyHead.value().bodyId));

  // The bound is below both the server's 5 second delay and the helpers' 10 second limit, so none
  // of the failures above can be a mere time-out.
  EXPECT_LT(Clock::now() - started, 4s);
}

TEST_F(HttpServiceTest, CancellingABodyDropsItsRestAndClosesTheDownload) {
  const std::string path = "/bytes?n=" + std::to_string(64 * kMiB) + "&case=cancel-body";
  const auto head = fetch(url(path));
  ASSERT_TRUE(head) << head.error();
  // One successful read proves the download is running before it is cancelled.
  ASSERT_TRUE(read(head.value().bodyId));
  service_->cancelBody(head.value().bodyId);
  EXPECT_FALSE(read(head.value().bodyId));

  nlohmann::json entry;
  // The server notices a closed connection only after a while, so the log is polled, with pauses
  // that add up to 5 seconds, until the entry is no longer open.
  for (int i = 0; i < 100; ++i) {
    entry = logEntry(path);
    if (!entry.is_null() && entry["state"] != "open") break;
    queue_.runFor(50ms);
  }
  EXPECT_EQ(entry["state"], "aborted");

  const auto pending = fetch(url("/slow?ms=5000&before=body"));
  ASSERT_TRUE(pending) << pending.error();
  const auto chunk = startRead(pending.value().bodyId);
  queue_.runFor(100ms);
  service_->cancelBody(pending.value().bodyId);
  ASSERT_TRUE(queue_.runUntil([&] { return chunk->has_value(); }, 2s));
  ASSERT_FALSE(**chunk);
  EXPECT_EQ((*chunk)->error(), "Request cancelled");
}

TEST_F(HttpServiceTest, StatusesWithoutBodyKeepNoBodyOnTheHost) {
  struct Case {
    std::string method;
    std::string path;
    int status;
    bool bodyKept;  // then its first read answers the end at once
  };
  // For 204, 205 and 304 the body id must fail on its first read. A HEAD response with status 200
  // carries no bytes either, but its id stays valid and answers with the lone end flag.
  const std::vector<Case> cases = {
      {"GET", "/respond?status=204&header=X-Case:204", 204, false},
      {"GET", "/respond?status=205&header=X-Case:205", 205, false},
      {"GET", "/respond?status=304&header=X-Case:304", 304, false},
      {"GET", "/respond?status=200&header=X-Case:200", 200, true},
      {"HEAD", "/bytes?n=10&header=X-Case:head", 200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const auto head = fetch(request(url(c.path), c.method));
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head.value().status, c.status);
    const auto chunk = read(head.value().bodyId);
    if (c.bodyKept) {
      ASSERT_TRUE(chunk) << chunk.error();
      EXPECT_EQ(chunk.value(), Bytes{1});
    } else {
      EXPECT_FALSE(chunk);
    }
  }
}

TEST_F(HttpServiceTest, RedirectsAreFollowedWithTheMethodRulesAndReportTheFinalUrl) {
  // The zero and 255 bytes would expose code that treats the body as text.
  const Bytes body = {'p', 'a', 'y', 0, 255};
  struct Case {
    int redirectStatus;
    std::string method;
    std::string target;  // relative or absolute
    std::string finalUrl;
    std::string echoedMethod;
    bool bodyKept;
  };
  // 301 and 302 turn a POST into a GET, 303 does the same to the PUT, and 307 and 308 repeat the
  // method with its body. Where the method changes, the body and its Content-Type must both be
  // gone: 303 with PUT expects an echoed GET, an empty body_hex and no content-type.
  const std::vector<Case> cases = {
      {302, "GET", url("/echo?hop=1"), url("/echo?hop=1"), "GET", false},
      {302, "GET", "/echo?relative=1", url("/echo?relative=1"), "GET", false},
      {301, "POST", "/echo", url("/echo"), "GET", false},
      {302, "POST", "/echo", url("/echo"), "GET", false},
      {303, "PUT", "/echo", url("/echo"), "GET", false},
      {307, "POST", "/echo", url("/echo"), "POST", true},
      {308, "PUT", "/echo", url("/echo"), "PUT", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.redirectStatus) + " " + c.method + " " + c.target);
    const bool hasBody = c.method != "GET";
    auto r = request(
        url("/redirect?status=" + std::to_string(c.redirectStatus) + "&to=" + urlEncoded(c.target)),
        c.method,
        hasBody ? HttpHeaderList{{"Content-Type", "application/octet-stream"}} : HttpHeaderList{},
        hasBody ? body : Bytes{});
    const auto head = fetch(r);
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head.value().status, 200);
    EXPECT_EQ(head.value().url, c.finalUrl);
    const auto echo = nlohmann::json::parse(readAll(head.value().bodyId).value());
    EXPECT_EQ(echo["method"], c.echoedMethod);
    EXPECT_EQ(echo["body_hex"], c.bodyKept ? hex(body) : "");
    EXPECT_EQ(echoedHeader(echo, "content-type").has_value(), c.bodyKept);
  }
}

TEST_F(HttpServiceTest, RedirectLimitIsKeptAndLocationsAreResolved) {
  // Two redirects lead to /echo. The inner target is encoded twice, its slash becoming %2F and
  // then %252F, because each hop decodes one layer.
  const std::string chain =
      url("/redirect?to=" + urlEncoded(url("/redirect?to=" + urlEncoded("/echo"))));

  auto notFollowed = request(chain);
  // With a limit of 0 the redirect itself is the answer, including its Location header and body.
  notFollowed.maxRedirections = 0;
  const auto head = fetch(notFollowed);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head.value().status, 302);
  EXPECT_EQ(head.value().url, chain);
  EXPECT_TRUE(headerValue(head.value().headers, "location").has_value());
  EXPECT_EQ(readAll(head.value().bodyId).value(), "redirect\n");

  auto tooMany = request(chain);
  // Running over a limit above zero is an error, not a returned 302. A limit of 1 allows the first
  // hop and refuses the second, and 2 is exactly enough.
  tooMany.maxRedirections = 1;
  const auto refused = fetch(tooMany);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("too many redirects"), std::string::npos) << refused.error();

  auto enough = request(chain);
  enough.maxRedirections = 2;
  const auto followed = fetch(enough);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed.value().url, url("/echo"));

  // The stand-in writes the location's "é" as one Latin-1 byte; the page gets an ASCII URL.
  const auto raw = fetch(url("/redirect?to=" + urlEncoded("/echo?\u00e9")));
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_TRUE(raw.value().url.starts_with(url("/echo?%"))) << raw.value().url;
  // The dump throws on text that is not valid UTF-8, so a raw Latin-1 byte left in the URL would
  // be caught here.
  EXPECT_NO_THROW(httpResponseHeadToJson(raw.value()).dump());
}

TEST_F(HttpServiceTest, CredentialsStayWithTheirOriginAcrossRedirects) {
  test::HttpsStandin other(standin().dir());
  // Both origins must be in scope. Otherwise the cross-origin redirect would be refused and say
  // nothing about the credentials.
  allowOrigin(other.origin());
  const HttpHeaderList credentials = {
      {"Authorization", "Bearer secret"}, {"Cookie", "a=1"}, {"X-Other", "kept"}};
  for (const bool crossOrigin : {false, true}) {
    SCOPED_TRACE(crossOrigin ? "cross-origin" : "same origin");
    const std::string target = crossOrigin ? other.url("/echo") : url("/echo");
    const auto echo =
        fetchJson(request(url("/redirect?to=" + urlEncoded(target)), "GET", credentials));
    ASSERT_TRUE(echo) << echo.error();
    EXPECT_EQ(echoedHeader(echo.value(), "authorization").has_value(), !crossOrigin);
    EXPECT_EQ(echoedHeader(echo.value(), "cookie").has_value(), !crossOrigin);
    // An ordinary header survives the change of origin, which shows that only the credentials are
    // held back.
    EXPECT_EQ(echoedHeader(echo.value(), "x-other"), "kept");
  }
}

TEST_F(HttpServiceTest, UrlsOutsideTheScopeSendNothing) {
  SilentListener outside;
  const std::string target = outside.origin() + "/collect?x=1";
  const std::string refusal = "url not allowed on the configured scope: " + target;

  // The first URL is checked in create, before there is an id. For the redirect below, create
  // accepts the request, and the refusal arrives as the result of the send.
  const auto direct = service_->create(request(target));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error(), refusal);

  const auto redirected = fetch(url("/redirect?to=" + urlEncoded(target)));
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error(), refusal);

  queue_.runFor(100ms);
  EXPECT_FALSE(outside.wasReached());
}

TEST_F(HttpServiceTest, ConnectTimeOutEndsAnUnansweredConnection) {
  SilentListener full(0);
  full.fillBacklog();
  allowOrigin(full.origin());
  auto r = request(full.origin() + "/");
  // The lower bound of 250 ms below leaves slack for timers and shows that the service really
  // waited, while 3 seconds stays well under the helper's own limit.
  r.connectTimeoutMs = 300;
  const auto started = Clock::now();
  const auto head = fetch(r);
  const auto elapsed = Clock::now() - started;
  ASSERT_FALSE(head);
  std::string text = head.error();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(text.find("timeout"), std::string::npos) << head.error();
  EXPECT_GE(elapsed, 250ms);
  EXPECT_LT(elapsed, 3s);
}

TEST_F(HttpServiceTest, RequestHeadersAndBodyArriveAsGiven) {
  Bytes allValues(256);
  for (int i = 0; i < 256; ++i)
    allValues[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // This is 1,572,864 bytes, above the 65536 up to which the test expects the body back in hex.
  // Larger bodies use the shared pattern, so the server can confirm them with a single flag.
  Bytes large(3 * kMiB / 2);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = patternByte(i);
  struct Case {
    std::string method;
    Bytes body;
  };
  const std::vector<Case> cases = {
      {"GET", {}},        {"DELETE", {}},       {"POST", {}},    {"POST", allValues},
      {"PUT", allValues}, {"PATCH", allValues}, {"POST", large},
  };
  const HttpHeaderList headers = {{"X-One", "1"},
                                  {"X-Empty", ""},
                                  {"Content-Type", "application/octet-stream"},
                                  {"Host", "elsewhere.example"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " with " + std::to_string(c.body.size()) + " bytes");
    const auto echo = fetchJson(request(url("/echo?q=1"), c.method, headers, c.body));
    ASSERT_TRUE(echo) << echo.error();
    EXPECT_EQ(echo.value()["method"], c.method);
    EXPECT_EQ(echo.value()["path"], "/echo?q=1");
    EXPECT_EQ(echo.value()["body_length"], c.body.size());
    if (c.body.size() <= 65536) {
      EXPECT_EQ(echo.value()["body_hex"], hex(c.body));
    } else {
      EXPECT_EQ(echo.value()["body_is_pattern"], true);
    }
    EXPECT_EQ(echoedHeader(echo.value(), "x-one"), "1");
    // libcurl drops a custom header that has nothing after its colon, so an empty value arrives
    // only if it is passed in the special form for it.
    EXPECT_EQ(echoedHeader(echo.value(), "x-empty"), "");
    // The host that passed the scope is the one addressed.
    EXPECT_EQ(echoedHeader(echo.value(), "host"), "127.0.0.1:" + std::to_string(standin().port()));
  }
}

TEST_F(HttpServiceTest, ResponseHeadComesBackWhole) {
  const std::string target =
      url("/respond?status=201&header=X-A:1&header=Set-Cookie:a=1&header=Set-Cookie:b=2&body=hi"
          "&header=X-Latin:" +
          urlEncoded("caf\u00e9"));
  const auto head = fetch(target);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head.value().status, 201);
  EXPECT_EQ(head.value().statusText, "Created");
  EXPECT_EQ(head.value().url, target);
  std::vector<std::string> cookies;
  for (const auto& [name, value] : head.value().headers) {
    // The exact comparison also requires the name's letter case to be kept, and the two cookies
    // must stay separate entries in their original order, not be joined.
    if (name == "Set-Cookie") cookies.push_back(value);
  }
  EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(headerValue(head.value().headers, "x-a"), "1");
  EXPECT_EQ(headerValue(head.value().headers, "content-length"), "2");
  // Header bytes reach the page one character per byte, as browsers read them.
  EXPECT_EQ(headerValue(head.value().headers, "x-latin"), "caf\xe9");
  // The head holds the single raw byte E9. The conversion turns it into the character of that
  // number, which JSON text stores as the two UTF-8 bytes C3 A9.
  const auto json = httpResponseHeadToJson(head.value());
  EXPECT_NE(json.dump().find("[\"X-Latin\",\"caf\u00e9\"]"), std::string::npos) << json.dump();
  EXPECT_EQ(readAll(head.value().bodyId).value(), "hi");
}

TEST_F(HttpServiceTest, EachIdServesOnce) {
  const auto created = service_->create(request(url("/respond?body=x")));
  ASSERT_TRUE(created);
  const auto head = send(created.value());
  ASSERT_TRUE(head) << head.error();
  // Sending a used id again must fail without disturbing the body that is still open, which is
  // read right after.
  EXPECT_FALSE(send(created.value()));
  EXPECT_EQ(readAll(head.value().bodyId).value(), "x");
  EXPECT_FALSE(read(head.value().bodyId));
  // Cancelling ids that are already finished must do no harm, and the next fetch confirms that the
  // service still works.
  service_->cancelBody(head.value().bodyId);
  service_->cancelRequest(created.value());
  EXPECT_EQ(readAll(fetch(url("/respond?body=y")).value().bodyId).value(), "y");
}

// The server reads the request, then drops the kept-alive connection without answering. The
// transfer library may send a safe request again on a fresh connection by itself; any other
// request reaches the server once, and a retry is the caller's own.
TEST_F(HttpServiceTest, ARequestNotSafeToRepeatReachesTheServerOnceWhenTheConnectionDrops) {
  struct Case {
    const char* method;
    int received;
  };
  const Case cases[] = {{"GET", 2}, {"POST", 1}, {"PUT", 1}, {"DELETE", 1}, {"PATCH", 1}};
  const std::string code = R"({"email": "ann@example.org", "code": "123456"})";
  for (const Case& c : cases) {
    // An answered request first, so that the next one goes on a reused connection.
    ASSERT_TRUE(readAll(fetch(url("/respond?body=x")).value().bodyId));
    const std::string path = std::string("/hangup?method=") + c.method;
    const Bytes body = c.method == std::string("GET") ? Bytes{} : Bytes(code.begin(), code.end());
    EXPECT_FALSE(fetch(request(url(path), c.method, {}, body))) << c.method;
    int received = 0;
    const nlohmann::json log = fetchJson(request(url("/log"))).value();
    for (const auto& entry : log["requests"]) {
      // The method is part of the path, so each case counts its own requests even though the log
      // also holds those of earlier cases.
      if (entry["path"] == path) ++received;
    }
    EXPECT_EQ(received, c.received) << c.method;
  }
}

TEST_F(HttpServiceTest, CertificateChecksStayOn) {
  service_ = makeService("");
  const auto head = fetch(url("/respond?body=x"));
  ASSERT_FALSE(head);
  EXPECT_NE(head.error().find("certificate"), std::string::npos) << head.error();
}

TEST_F(HttpServiceTest, EnvironmentProxiesAreNotUsed) {
  SilentListener proxy;
  const std::string proxyUrl =
      "http://127.0.0.1:" + proxy.origin().substr(proxy.origin().rfind(':') + 1);
  // Changing the environment while another thread may read it is unsafe, so no service exists
  // while the variables are set or removed.
  service_.reset();
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    setenv(name, proxyUrl.c_str(), 1);
  }
  // Built and used with the variables set, so a proxy would be noticed whether it is looked up at
  // construction or per request.
  service_ = makeService(standin().certFile());
  const auto head = fetch(url("/respond?body=direct"));
  service_.reset();
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);
  }
  // Checked only after the variables are removed, since a failed assertion returns at once and
  // would leave them set for later tests.
  ASSERT_TRUE(head) << head.error();
  EXPECT_FALSE(proxy.wasReached());
}

TEST_F(HttpServiceTest, MalformedRequestsAreRefusedBeforeAnyTraffic) {
  SilentListener target;
  allowOrigin(target.origin());
  const std::string good = target.origin() + "/";
  // The first five cases aim at an allowed origin, so only their method or header can be the
  // reason for the refusal. The line break in the header value would otherwise start a header line
  // of its own.
  const std::vector<HttpRequest> cases = {
      request(good, "GE T"),
      request(good, ""),
      request(good, "GET", {{"X Y", "1"}}),
      request(good, "GET", {{"", "1"}}),
      request(good, "GET", {{"X-Injected", "a\r\nHost: elsewhere"}}),
      request("not a url"),
      request("ftp://127.0.0.1/file"),
      request("file:///etc/passwd"),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.url);
    EXPECT_FALSE(service_->create(c));
  }
  queue_.runFor(50ms);
  EXPECT_FALSE(target.wasReached());
}

TEST_F(HttpServiceTest, DestroyingTheServiceMidTransferReturnsPromptly) {
  const auto created = service_->create(request(url("/slow?ms=5000")));
  ASSERT_TRUE(created);
  // The callback captures nothing, so it does no harm whether or not it is called during the
  // destruction.
  service_->send(created.value(), [](Result<HttpResponseHead>) {});
  queue_.runFor(100ms);
  const auto started = Clock::now();
  service_.reset();
  EXPECT_LT(Clock::now() - started, 1s);
}

TEST_F(HttpServiceTest, OpenTransfersAreBoundedAndFreedWhenTheyEnd) {
  HttpService::Options options;
  options.maxOpenTransfers = 3;
  service_ = makeService(standin().certFile(), options);
  // A request takes its place when it is created, not when it is sent. This one, a short response
  // not yet read and a partly received download fill the three places.
  const auto unsent = service_->create(request(url("/respond?body=a")));
  const auto read = fetch(url("/respond?body=b"));
  const auto unread = fetch(url("/bytes?n=" + std::to_string(4 * kMiB)));
  ASSERT_TRUE(unsent && read && unread);

  const auto refused = service_->create(request(url("/respond?body=c")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "too many open HTTP requests (at most 3): read or cancel the earlier ones first");

  // A body read to its end, a cancelled request and a cancelled body each give their place back.
  EXPECT_EQ(readAll(read.value().bodyId).value(), "b");
  service_->cancelRequest(unsent.value());
  service_->cancelBody(unread.value().bodyId);
  std::vector<std::uint64_t> again;
  // A place may be freed a little after the cancelling call returns, so creation is retried with
  // pauses of up to 1 second in total.
  for (int i = 0; i < 100 && again.size() < 3; ++i) {
    if (const auto created = service_->create(request(url("/respond?body=d")))) {
      again.push_back(created.value());
    } else {
      queue_.runFor(10ms);
    }
  }
  EXPECT_EQ(again.size(), 3u);
  // A fourth request is still refused, so no place was given back twice.
  EXPECT_FALSE(service_->create(request(url("/respond?body=e"))));
}

TEST_F(HttpServiceTest, CancelAllEndsEveryTransferOfThePage) {
  HttpService::Options options;
  options.maxOpenTransfers = 3;
  service_ = makeService(standin().certFile(), options);
  const std::string bodyPath = "/bytes?n=" + std::to_string(64 * kMiB) + "&case=cancel-all";
  // The three places hold the three stages that cancelAll has to end: not yet sent, body unread,
  // and waiting for the head.
  const auto unsent = service_->create(request(url("/respond?body=a")));
  const auto unread = fetch(url(bodyPath));
  const auto waiting = service_->create(request(url("/slow?ms=5000")));
  ASSERT_TRUE(unsent && unread && waiting);
  auto head = std::make_shared<std::optional<Result<HttpResponseHead>>>();
  service_->send(waiting.value(),
                 [head](Result<HttpResponseHead> r) { head->emplace(std::move(r)); });
  queue_.runFor(100ms);

  service_->cancelAll();
  ASSERT_TRUE(queue_.runUntil([&] { return head->has_value(); }, 2s));
  ASSERT_FALSE(**head);
  EXPECT_EQ((*head)->error(), "Request cancelled");
  EXPECT_FALSE(read(unread.value().bodyId));
  EXPECT_FALSE(send(unsent.value()));

  // Every place is free again, and the unread download was closed, not left to stall.
  std::vector<std::uint64_t> again;
  for (int i = 0; i < 100 && again.size() < 3; ++i) {
    if (const auto created = service_->create(request(url("/log")))) {
      again.push_back(created.value());
    } else {
      queue_.runFor(10ms);
    }
  }
  EXPECT_EQ(again.size(), 3u);
  // These requests were never sent and only occupied the places. They must go before logEntry
  // runs, because its own request would be refused while all three are taken.
  for (const auto id : again) service_->cancelRequest(id);
  queue_.runFor(50ms);
  nlohmann::json entry;
  for (int i = 0; i < 100; ++i) {
    entry = logEntry(bodyPath);
    if (!entry.is_null() && entry["state"] != "open") break;
    queue_.runFor(50ms);
  }
  EXPECT_EQ(entry["state"], "aborted");
}

TEST(HttpRequestFromJson, ReadsTheClientConfig) {
  // The "proxy" and "danger" entries must not make the config fail, and the repeated header has to
  // survive as two entries in order.
  const auto full = httpRequestFromJson(nlohmann::json::parse(R"({
      "method": "POST", "url": "https://a.example/x", "headers": [["A", "1"], ["A", "2"]],
      "maxRedirections": 3, "connectTimeout": 15000, "proxy": {"all": "http://p"},
      "danger": {"acceptInvalidCerts": true}})"),
                                        Bytes{1, 2});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full.value().method, "POST");
  EXPECT_EQ(full.value().url, "https://a.example/x");
  EXPECT_EQ(full.value().headers, (HttpHeaderList{{"A", "1"}, {"A", "2"}}));
  EXPECT_EQ(full.value().maxRedirections, 3u);
  EXPECT_EQ(full.value().connectTimeoutMs, 15000u);
  EXPECT_EQ(full.value().body, (Bytes{1, 2}));

  const auto minimal = httpRequestFromJson(nlohmann::json::parse(R"({"url": "https://a/"})"), {});
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal.value().method, "GET");
  // An absent limit stays empty instead of becoming 0, because 0 redirections means that none are
  // followed.
  EXPECT_FALSE(minimal.value().maxRedirections);
  EXPECT_FALSE(minimal.value().connectTimeoutMs);

  // Each text is valid JSON, so the refusal must come from the conversion and not from the parser.
  // The negative numbers matter because -1 stored as unsigned would become a huge limit.
  for (const char* text : {
           R"([])",
           R"({"method": "GET"})",
           R"({"url": 5})",
           R"({"url": "https://a/", "method": 1})",
           R"({"url": "https://a/", "headers": [["A"]]})",
           R"({"url": "https://a/", "headers": [["A", 1]]})",
           R"({"url": "https://a/", "headers": {"A": "1"}})",
           R"({"url": "https://a/", "maxRedirections": -1})",
           R"({"url": "https://a/", "maxRedirections": 1.5})",
           R"({"url": "https://a/", "connectTimeout": "15000"})",
           R"({"url": "https://a/", "connectTimeout": -1})",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(httpRequestFromJson(nlohmann::json::parse(text), {}));
  }
}

TEST(HttpResponseHeadToJson, UsesThePageNames) {
  // The body id, 7 here, appears under the name "rid". Objects are compared by content, so the
  // order of the keys does not matter.
  const auto json = httpResponseHeadToJson({200, "OK", "https://a/", {{"A", "1"}}, 7});
  EXPECT_EQ(json, nlohmann::json::parse(
                      R"({"status": 200, "statusText": "OK", "url": "https://a/",
                          "headers": [["A", "1"]], "rid": 7})"));
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

TEST(CurlVersionTest, LibrariesThatWouldIgnoreTheProtocolListAreRefused) {
  const std::string refused =
      "libcurl 7.85.0 or newer is needed to keep transfers to https; this system has ";
  // The number holds one byte each for major, minor and patch: 0x075401 is 7, 0x54 = 84 and 1,
  // hence 7.84.1. That entry and 0x075500, which is 7.85.0, lie on either side of the limit.
  const std::pair<unsigned, const char*> cases[] = {
      {0x074a00, "7.74.0"}, {0x075401, "7.84.1"}, {0x075500, "7.85.0"},
      {0x075801, "7.88.1"}, {0x080500, "8.5.0"},
  };
  for (const auto& [number, text] : cases) {
    const auto refusal = curlVersionRefusal(number, text);
    // No refusal is mapped to "accepted", so both outcomes can be compared as plain text.
    EXPECT_EQ(refusal.value_or("accepted"),
              number < 0x075500 ? refused + text : std::string("accepted"))
        << text;
  }
  std::string why;
  EXPECT_TRUE(loadCurl(&why)) << why;  // this system's library
}

}  // namespace
}  // namespace vorn
