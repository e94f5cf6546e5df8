#pragma once

#include <string_view>

#include "base/error.h"

namespace korvane {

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
