#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "services/bridge.h"

namespace vorn {

// The one credential-store item that holds the session token. Every operation completes
// through its callback on the main thread; a missing item is no failure.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual void read(std::function<void(Result<std::optional<std::string>>)> done) = 0;
  virtual void write(const std::string& secret, std::function<void(Status)> done) = 0;
  virtual void remove(std::function<void(Status)> done) = 0;
};

// session_get, session_set and session_clear. The store is asynchronous, so calls are
// queued and run one at a time in the page's order.
class SessionCommands {
 public:
  explicit SessionCommands(CredentialStore& store);

  static std::vector<std::string> commandNames();

  // Handles the three names exactly; declines everything else.
  bool handle(const BridgeCall& call, Reply& reply);

  // Reads the item now, while the page is still loading: the page's first session_get, which
  // its first render waits for, then takes this answer instead of a second lookup. A write or
  // clear queued before it drops the answer, as does a failed read; it serves one call.
  void readAhead();

 private:
  void enqueue(std::function<void(std::function<void()> next)> job);
  void runNext();

  CredentialStore& store_;
  std::deque<std::function<void(std::function<void()>)>> queue_;
  bool running_ = false;
  std::optional<std::optional<std::string>> ahead_;
};

}  // namespace vorn
