#pragma once

#include <string>
#include <string_view>

// ASCII letter case, for texts whose case does not matter by definition
// (URL schemes and hosts, hex digits, command names, JSON member names).
namespace korvane {

[[nodiscard]] constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with its ASCII capitals lowered; other bytes unchanged.
[[nodiscard]] std::string AsciiLowered(std::string_view text);

// Whether a JSON member name read from a file is the fixed name
// `lower_name` (lower case ASCII) in any letter case, the way case-folding
// JSON decoders match members: ASCII letters in either case, and the two
// non-ASCII letters whose simple case folding is an ASCII letter (U+017F long
// s for 's', U+212A Kelvin sign for 'k').
[[nodiscard]] bool MemberNameMatches(std::string_view key, std::string_view lower_name);

}  // namespace korvane
