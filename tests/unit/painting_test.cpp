#include "common/painting.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Painting, CpuOnlyWhenMesaRendersGlInSoftware) {
  using V = std::optional<std::string_view>;
  struct Case {
    V software, cpu;
    bool expected;
  };
  const Case cases[] = {
      {{}, {}, false},       // the desktop's own GL
      {"1", {}, true},       // software GL asked for
      {"true", {}, true},    //
      {"YES", {}, true},     // Mesa's words, in any case
      {"y", {}, true},       //
      {"0", {}, false},      // asked not to
      {"false", {}, false},  //
      {"", {}, false},       //
      {"1", "0", false},     // the caller's own choice stands
      {"1", "1", false},     // already set: nothing to add
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paintOnCpu({c.software, c.cpu}), c.expected)
        << c.software.value_or("-") << " " << c.cpu.value_or("-");
  }
}

}  // namespace
}  // namespace vorn
