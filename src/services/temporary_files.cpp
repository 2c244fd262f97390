#include "services/temporary_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <utility>

namespace vorn {

// Named temporary files that exist for the moment, which a signal that ends the program removes
// on its way: fixed slots, as a signal handler may neither lock nor allocate.
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 names a file
  int dir = -1;
  std::array<char, NAME_MAX + 1> name{};
};

namespace {

constexpr std::size_t kSlots = 32;
std::array<Slot, kSlots> slots;

constexpr std::array<int, 3> kEndingSignals = {SIGTERM, SIGINT, SIGHUP};
std::array<struct sigaction, kEndingSignals.size()> previousActions{};

extern "C" void removeTemporariesAndGoOn(int signal, siginfo_t* info, void* context) {
  for (Slot& slot : slots) {
    if (slot.state.load() == 2) ::unlinkat(slot.dir, slot.name.data(), 0);
  }
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] != signal) continue;
    const struct sigaction& before = previousActions[i];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(signal);
    } else {
      // The default action, once this handler returns and the signal is no longer blocked.
      ::sigaction(signal, &before, nullptr);
      ::raise(signal);
    }
  }
}

void installRemoval() {
  static const bool installed = [] {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      struct sigaction action {};
      action.sa_sigaction = removeTemporariesAndGoOn;
      action.sa_flags = SA_SIGINFO | SA_RESTART;
      ::sigemptyset(&action.sa_mask);
      if (::sigaction(kEndingSignals[i], nullptr, &previousActions[i]) != 0) continue;
      // A signal the program was told to ignore (nohup) stays ignored.
      if ((previousActions[i].sa_flags & SA_SIGINFO) == 0 &&
          previousActions[i].sa_handler == SIG_IGN) {
        continue;
      }
      ::sigaction(kEndingSignals[i], &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

std::optional<std::string> randomName(std::string_view prefix) {
  std::array<unsigned char, 8> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(prefix);
  for (const unsigned char b : random) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name;
}

bool linkUnnamed(int fd, int dir, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  return ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0;
}

TemporaryFile::TemporaryFile(int dir, std::string name) : dir_(dir), name_(std::move(name)) {
  installRemoval();
  if (name_.size() > NAME_MAX) return;
  for (Slot& slot : slots) {
    int expected = 0;
    if (!slot.state.compare_exchange_strong(expected, 1)) continue;
    slot.dir = dir_;
    std::snprintf(slot.name.data(), slot.name.size(), "%s", name_.c_str());
    slot.state.store(2);
    slot_ = &slot;
    break;
  }
}

TemporaryFile::~TemporaryFile() {
  if (!kept_) ::unlinkat(dir_, name_.c_str(), 0);
  if (slot_ != nullptr) slot_->state.store(0);
}

void TemporaryFile::keep() {
  kept_ = true;
  // From here on the name is the installed file's: a signal must not remove it.
  if (slot_ != nullptr) std::exchange(slot_, nullptr)->state.store(0);
}

}  // namespace vorn
