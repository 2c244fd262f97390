#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vorn {

struct ServiceSetup;

// The host services in the order in which they are registered with the bridge.
class HostServices {
 public:
  using Register = std::function<void(ServiceSetup&)>;
  struct Entry {
    std::string name;
    Register registerCommands;
  };

  void add(std::string name, Register registerCommands) {
    entries_.push_back({std::move(name), std::move(registerCommands)});
  }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace vorn
