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

// The length of the Base64 text of `size` bytes.
[[nodiscard]] constexpr size_t Base64Size(size_t size) { return (size + 2) / 3 * 4; }
// The same text written into `out`, which holds Base64Size(bytes.size())
// characters (for credentials, which must not become a std::string).
void WriteBase64(std::span<const uint8_t> bytes, std::span<uint8_t> out);

// Strict padded decoding. Carriage returns and line feeds are skipped wherever
// they occur; every other character outside the alphabet, a missing or
// misplaced pad, and anything after the pads fail with
// "illegal base64 data at input byte N" (N a zero-based offset into `text`).
// Non-zero bits left over in the last group are accepted and dropped.
[[nodiscard]] Result<std::vector<uint8_t>> Base64Decode(std::string_view text);

}  // namespace korvane::primitives
