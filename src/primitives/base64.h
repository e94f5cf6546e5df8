#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvane::primitives {

// Standard Base64 (A-Z a-z 0-9 + /) with "=" padding.
[[nodiscard]] std::string Base64Encode(std::span<const uint8_t> bytes);

// Strict padded decoding. Carriage returns and line feeds are skipped wherever
// they occur; every other character outside the alphabet, a missing or
// misplaced pad, and anything after the pads fail with
// "illegal base64 data at input byte N" (N a zero-based offset into `text`).
// Non-zero bits left over in the last group are accepted and dropped.
[[nodiscard]] Result<std::vector<uint8_t>> Base64Decode(std::string_view text);

}  // namespace korvane::primitives
