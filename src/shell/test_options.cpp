/*
 * Reads the test switches from the process's own command line, once, on the first call; without
 * VORN_TEST_BUILD the defaults are returned.
 */
#include "shell/test_options.h"

#include <fstream>
#include <iterator>
#include <string>

namespace vorn {

const TestOptions& testOptions() {
  static const TestOptions options = [] {
    TestOptions o;
#ifdef VORN_TEST_BUILD
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t start = all.find('\0');  // skip the program name
    // Each argument ends in a NUL: with "app", NUL, "--automation", NUL, start moves from 3 to 16,
    // and 17, the size, ends the loop.
    while (start != std::string::npos && start + 1 < all.size()) {
      const std::size_t end = all.find('\0', start + 1);
      const std::string arg = all.substr(start + 1, end - start - 1);
      if (arg == "--automation") o.automation = true;
      if (arg.starts_with("--test-dialogs=")) o.dialogScript = arg.substr(15);
      if (arg.starts_with("--test-settings=")) o.settingsFile = arg.substr(16);
      start = end;
    }
#endif
    return o;
  }();
  return options;
}

}  // namespace vorn
