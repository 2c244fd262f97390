#include "common/checked_json.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

std::string nestedArrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(CheckedJsonTest, RefusesTooLargeTooDeepOrInvalidTextBeforeAnythingWalksIt) {
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string outcome;  // the value compact, or "error: " and the fault
  };
  const Case cases[] = {
      {R"({"a": [1, {"b": null}]})", 100, R"({"a":[1,{"b":null}]})"},
      {nestedArrays(32), 1000, nestedArrays(32)},
      {nestedArrays(33), 1000, "error: nested deeper than 32 levels"},
      {"[" + std::string(R"({"a":)") + nestedArrays(31) + "}]", 1000,
       "error: nested deeper than 32 levels"},
      // Brackets inside strings, escaped quotes among them, are text, not structure.
      {R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"[[[[[[[[[["])", 1000,
       R"(["[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"[[[[[[[[[["])"},
      // The crash of a manifest nested 100,000 deep: refused, not recursed into.
      {R"({"version": "9.0.0", "x": )" + nestedArrays(100000) + "}", 1 << 20,
       "error: nested deeper than 32 levels"},
      {std::string(101, ' ') + "1", 100, "error: larger than 100 bytes"},
      {"{\"a\": ", 100, "error: not valid JSON"},
      {"", 100, "error: not valid JSON"},
  };
  for (const Case& c : cases) {
    const auto parsed = parseCheckedJson(c.text, c.maxBytes);
    const std::string outcome = parsed ? parsed.value().dump() : "error: " + parsed.error();
    EXPECT_EQ(outcome, c.outcome) << c.text.substr(0, 60);
  }
}

}  // namespace
}  // namespace vorn
