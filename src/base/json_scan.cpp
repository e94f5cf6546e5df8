#include "base/json_scan.h"

#include <fmt/format.h>

#include <cstring>

namespace korvane {

size_t JsonStringEnd(std::string_view text, size_t i, bool& escaped) {
  const char* const data = text.data();
  const size_t size = text.size();
  if (escaped) {
    if (i == size) return size;
    escaped = false;
    ++i;
  }
  size_t quote = 0;
  bool quote_known = false;
  while (i < size) {
    if (!quote_known || quote < i) {
      const void* found = std::memchr(data + i, '"', size - i);
      quote = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
      quote_known = true;
    }
    const void* slash = std::memchr(data + i, '\\', quote - i);
    if (slash == nullptr) {
      return quote;  // `size` when the string goes on past the text
    }
    i = static_cast<size_t>(static_cast<const char*>(slash) - data) + 1;
    if (i == size) {
      escaped = true;
      return size;
    }
    ++i;  // the escaped byte, a quote perhaps
  }
  return size;
}

Error JsonTooDeepError() {
  return Error{fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth), nullptr};
}

Result<void> CheckJsonDepth(std::string_view text) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      bool escaped = false;
      i = JsonStringEnd(text, i + 1, escaped);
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
