#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace vorn {

using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the page describes it (its "clientConfig").
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaderList headers;
  std::vector<std::uint8_t> body;  // empty: no body
  std::optional<std::uint32_t> maxRedirections;
  std::optional<std::uint64_t> connectTimeoutMs;
};

// Reads a clientConfig object: method, url, headers ([name, value] pairs), maxRedirections,
// connectTimeout. "proxy" and "danger" are accepted and ignored; "data" is not read because the
// body travels beside the JSON as raw bytes.
Result<HttpRequest> httpRequestFromJson(const nlohmann::json& clientConfig,
                                        std::vector<std::uint8_t> body);

// The answer to a send: the final response's head.
struct HttpResponseHead {
  int status = 0;
  std::string statusText;
  std::string url;  // after redirects
  HttpHeaderList headers;
  std::uint64_t bodyId = 0;
};

// {status, statusText, url, headers, rid}
nlohmann::json httpResponseHeadToJson(const HttpResponseHead& head);

// Carries the page's HTTP requests on one worker thread, started with the first request (the
// transfer library is not needed before then). Public methods are called on the owner's thread;
// every callback is called exactly once, through `post`. Pending callbacks are dropped uncalled
// when the service is destroyed.
class HttpService {
 public:
  using Task = std::function<void()>;
  // Must be safe to call from the worker thread.
  using Post = std::function<void(Task)>;
  // Answers the refusal text for a URL outside the scope. Called on the owner's thread for the
  // first URL and on the worker thread for every redirect target.
  using ScopeCheck = std::function<std::optional<std::string>(const std::string& url)>;
  using HeadCallback = std::function<void(Result<HttpResponseHead>)>;
  // The next chunk followed by one flag byte: 1 when the body has ended (then no data precedes
  // it), 0 when more may follow.
  using ChunkCallback = std::function<void(Result<std::vector<std::uint8_t>>)>;

  struct Options {
    std::string extraCaFile;  // PEM certificates trusted besides the system store
    std::size_t maxBufferedBodyBytes = std::size_t{1} << 20;
    std::size_t maxChunkBytes = std::size_t{256} << 10;
    std::uint32_t defaultMaxRedirections = 10;
    // Requests from create until their body ends or is cancelled. With the buffer above this
    // bounds what unread bodies can hold.
    std::size_t maxOpenTransfers = 64;
  };

  HttpService(Post post, ScopeCheck scopeCheck, Options options);
  HttpService(Post post, ScopeCheck scopeCheck);
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // First step: checks the request and its URL and answers the request id. Sends nothing.
  // Refused while maxOpenTransfers requests are open.
  Result<std::uint64_t> create(HttpRequest request);
  // Second step: performs the request, following redirects, and answers the final head.
  void send(std::uint64_t requestId, HeadCallback done);
  void readBody(std::uint64_t bodyId, ChunkCallback done);
  // Aborts the request at any stage; its body, if any, goes with it.
  void cancelRequest(std::uint64_t requestId);
  // Drops the unread rest of a body.
  void cancelBody(std::uint64_t bodyId);
  // Aborts every request and drops every body: the page that made them has gone.
  void cancelAll();

 private:
  class Worker;
  // The worker, made on first use; nullptr with `failure` set when it could not be made.
  Worker* worker(std::string& failure);

  Post post_;
  Options options_;
  std::unique_ptr<Worker> worker_;
  ScopeCheck scopeCheck_;
};

}  // namespace vorn
