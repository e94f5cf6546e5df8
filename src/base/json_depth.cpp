#include "base/json_depth.h"

#include <fmt/format.h>

namespace korvane {

Error JsonTooDeepError() {
  return Error{fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth), nullptr};
}

Result<void> CheckJsonDepth(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxJsonDepth) {
        return std::unexpected(JsonTooDeepError());
      }
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return {};
}

}  // namespace korvane
