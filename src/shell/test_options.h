#pragma once

#include <string>

namespace vorn {

// Switches that only test builds understand; the shipped program has no options.
struct TestOptions {
  bool automation = false;
  std::string dialogScript;  // --test-dialogs=<dir>: answer dialogs from a script
  std::string caFile;        // --test-ca=<file>: also trust this certificate authority
};

const TestOptions& testOptions();

}  // namespace vorn
