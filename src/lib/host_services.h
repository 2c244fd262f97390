#pragma once

#include <string>
#include <vector>

namespace vorn {

// The host services in the order in which they are registered; the bridge dispatches
// service commands to them.
struct HostServices {
  std::vector<std::string> order;

  void add(std::string name) { order.push_back(std::move(name)); }
};

}  // namespace vorn
