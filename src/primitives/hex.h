#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvane::primitives {

using Bytes = std::vector<uint8_t>;

// Lower-case hex, two digits per byte, no prefix.
[[nodiscard]] std::string ToHex(std::span<const uint8_t> bytes);
// The same digits written into `out`, which holds two bytes per byte (for
// the text of a secret, which must not become a std::string).
void WriteHex(std::span<const uint8_t> bytes, std::span<uint8_t> out);

// The value of one hex digit (either case), or -1.
[[nodiscard]] constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict decoding of a whole text of hex digits (either case, no prefix).
// Errors: "invalid hex character %q at offset %d" for the first bad
// character, "odd length hex string" for an odd count of digits.
[[nodiscard]] Result<Bytes> FromHex(std::string_view text);

// Lenient decoding: pairs of hex digits from the left, stopping at the first
// pair that holds any other character (or a lone last digit).
[[nodiscard]] Bytes FromHexPrefix(std::string_view text);

}  // namespace korvane::primitives
