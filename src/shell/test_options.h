#pragma once

#include <string>

namespace vorn {

// Switches that only test builds understand; the shipped program has no options.
struct TestOptions {
  bool automation = false;
};

const TestOptions& testOptions();

}  // namespace vorn
