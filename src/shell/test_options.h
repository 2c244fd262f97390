#pragma once

#include <string>

namespace vorn {

// Switches that only test builds understand; the shipped program has no options.
struct TestOptions {
  bool automation = false;
  std::string dialogScript;  // --test-dialogs=<dir>: answer dialogs from a script
  std::string settingsFile;  // --test-settings=<file>: JSON that replaces build settings
};

const TestOptions& testOptions();

}  // namespace vorn
