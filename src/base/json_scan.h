#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace korvane {

// The pieces of JSON's grammar that the program's scanners share: the stream
// framer of node answers, the depth guard before parsing, and the wallet-file
// reader.

// JSON's four white-space bytes.
[[nodiscard]] inline bool IsJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where a JSON string ends: `i` is inside the string (after its opening
// quote); the result is the index of its closing quote in `text`, or
// text.size() when the string goes on past the text. `escaped` carries a
// backslash that was the last byte of the text over to the next call, so a
// string that arrives in pieces can be crossed piece by piece. Strings are
// crossed with memchr, each search starting past the last, so even a string
// full of escapes costs linear time.
[[nodiscard]] size_t JsonStringEnd(std::string_view text, size_t i, bool& escaped);

// Deeper JSON than this is refused before it is parsed.
inline constexpr int kMaxJsonDepth = 256;

// Fails with "JSON nested deeper than 256 levels" when the arrays and objects
// of `text` (brackets inside strings not counted) nest deeper than
// kMaxJsonDepth. nlohmann's parser keeps its own stack, but its values are
// destroyed and copied recursively, so untrusted text is checked first.
[[nodiscard]] Result<void> CheckJsonDepth(std::string_view text);

// The error of CheckJsonDepth, for readers that count depth themselves.
[[nodiscard]] Error JsonTooDeepError();

}  // namespace korvane
