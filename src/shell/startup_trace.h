#pragma once

#include <string_view>

namespace vorn {

// Test builds only: when VORN_STARTUP_TRACE names a file, each call appends one line, the wall
// clock in microseconds and the label, so that the start-up benchmark can line the host's steps
// up with the page's. Elsewhere it does nothing, and callers build no text for it.
#ifdef VORN_TEST_BUILD
inline constexpr bool kStartupTraceBuilt = true;
#else
inline constexpr bool kStartupTraceBuilt = false;
#endif
void traceStartup(std::string_view label, std::string_view detail = {});

}  // namespace vorn
