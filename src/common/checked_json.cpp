/*
 * Parses JSON text under a size limit and a nesting limit, both checked before the parser builds
 * any value. parseCheckedJson returns each fault as a failed Result, and the throwing form turns
 * that into an exception under a fixed limit of 1 MiB.
 */
#include "common/checked_json.h"

#include <stdexcept>
#include <string>

namespace vorn {

Result<nlohmann::json> parseCheckedJson(std::string_view text, std::size_t maxBytes,
                                        std::size_t maxDepth) {
  using R = Result<nlohmann::json>;
  if (text.size() > maxBytes) {
    return R::failure("larger than " + std::to_string(maxBytes) + " bytes");
  }
  // Brackets outside strings are the structure of valid JSON; invalid JSON fails to parse
  // anyway, so a rough count of its brackets is enough.
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        // The next character is plain text: in "a\"[" the escaped quote does not end the string,
        // so the bracket is not counted.
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 32, the 32nd open bracket passes and the 33rd fails.
      if (++depth > maxDepth) {
        return R::failure("nested deeper than " + std::to_string(maxDepth) + " levels");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  // The last argument turns exceptions off; a syntax error gives a discarded value instead.
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return R::failure("not valid JSON");
  return R::success(std::move(value));
}

nlohmann::json parseCheckedJsonOrThrow(std::string_view text, std::string_view what) {
  auto parsed = parseCheckedJson(text, std::size_t{1} << 20);
  if (!parsed) throw std::runtime_error(std::string(what) + " are " + parsed.error());
  return std::move(parsed).value();
}

}  // namespace vorn
