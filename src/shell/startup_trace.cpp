/*
 * Appends time-stamped start-up marks to a file in test builds; other builds get an empty
 * function.
 */
#include "shell/startup_trace.h"

#ifdef VORN_TEST_BUILD
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#endif

namespace vorn {

#ifdef VORN_TEST_BUILD
void traceStartup(std::string_view label, std::string_view detail) {
  // Set up once, on the first call: an unset or empty variable, or a file that cannot be opened,
  // leaves null, and every call then returns early.
  static std::FILE* out = [] {
    const char* path = std::getenv("VORN_STARTUP_TRACE");
    return path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
  }();
  if (out == nullptr) return;
  std::fprintf(out, "%lld %.*s%.*s\n", static_cast<long long>(g_get_real_time()),
               static_cast<int>(label.size()), label.data(), static_cast<int>(detail.size()),
               detail.data());
  std::fflush(out);
}
#else
void traceStartup(std::string_view, std::string_view) {}
#endif

}  // namespace vorn
