/*
 * Turns the page's three session calls into jobs on a queue, where a job that needs the store
 * holds back the next until the store has reported. Every job is handed `next` and must call it
 * once when it is done, or the queue stands still. A value fetched by readAhead() waits in
 * `ahead_` until a session_get takes it or a set or clear drops it.
 */
#include "services/session_commands.h"

#include "common/utf8.h"

namespace vorn {

SessionCommands::SessionCommands(CredentialStore& store) : store_(store) {}

std::vector<std::string> SessionCommands::commandNames() {
  return {"session_get", "session_set", "session_clear"};
}

bool SessionCommands::handle(const BridgeCall& call, Reply& reply) {
  if (call.command == "session_get") {
    enqueue([this, reply](std::function<void()> next) {
      // The outer optional says whether an answer was read ahead, the inner one whether the store
      // held a token; a missing token is an answer too and saves the lookup.
      if (ahead_) {
        const std::optional<std::string> token = std::move(*ahead_);
        ahead_.reset();
        reply(token ? BridgeAnswer::ofJson(*token) : BridgeAnswer::ofJson(nullptr));
        next();
        return;
      }
      store_.read([reply, next](Result<std::optional<std::string>> result) {
        if (!result) {
          reply(BridgeAnswer::reject(result.error()));
        } else if (result.value()) {
          reply(BridgeAnswer::ofJson(*result.value()));
        } else {
          reply(BridgeAnswer::ofJson(nullptr));
        }
        next();
      });
    });
    return true;
  }
  if (call.command == "session_set") {
    std::string token = Args(call).string("token");
    // Refused before it is queued, so a token that is too long changes neither the store nor
    // `ahead_`.
    if (tokenTooLong(token)) {
      reply(BridgeAnswer::reject("token too long"));
      return true;
    }
    enqueue([this, reply, token = std::move(token)](std::function<void()> next) {
      ahead_.reset();
      store_.write(token, [reply, next](Status status) {
        reply(status ? BridgeAnswer::ofJson(nullptr) : BridgeAnswer::reject(status.error()));
        next();
      });
    });
    return true;
  }
  if (call.command == "session_clear") {
    enqueue([this, reply](std::function<void()> next) {
      ahead_.reset();
      store_.remove([reply, next](Status status) {
        reply(status ? BridgeAnswer::ofJson(nullptr) : BridgeAnswer::reject(status.error()));
        next();
      });
    });
    return true;
  }
  return false;
}

void SessionCommands::readAhead() {
  enqueue([this](std::function<void()> next) {
    store_.read([this, next](Result<std::optional<std::string>> result) {
      if (result) ahead_ = std::move(result).value();
      next();
    });
  });
}

void SessionCommands::enqueue(std::function<void(std::function<void()>)> job) {
  queue_.push_back(std::move(job));
  if (!running_) runNext();
}

void SessionCommands::runNext() {
  if (queue_.empty()) {
    running_ = false;
    return;
  }
  running_ = true;
  // Moved out and popped before it runs: a job may call `next` before it returns, and runNext()
  // must then find the following job in front.
  auto job = std::move(queue_.front());
  queue_.pop_front();
  job([this] { runNext(); });
}

}  // namespace vorn
