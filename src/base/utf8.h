#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 text: decoding, checking and encoding characters, and the Unicode
// white space that may separate or surround what users type (mnemonic words,
// confirmation answers), not only ASCII's.
namespace korvane {

inline constexpr char32_t kReplacementRune = 0xFFFD;

// One decoded UTF-8 sequence. A byte that does not start a well-formed
// sequence (overlong forms, surrogates and values past U+10FFFF are not well
// formed) decodes as U+FFFD with size 1, so every byte belongs to exactly one
// unit.
struct DecodedRune {
  char32_t rune = 0;
  size_t size = 0;

  // Whether the unit is such a byte rather than a U+FFFD in the text.
  [[nodiscard]] bool Invalid() const { return rune == kReplacementRune && size == 1; }
};
// The first character of `text`; {0, 0} for an empty text.
[[nodiscard]] DecodedRune DecodeRune(std::string_view text);

// Whether the whole text is well-formed UTF-8.
[[nodiscard]] bool ValidUtf8(std::string_view text);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t rune);

// The Unicode White_Space property.
[[nodiscard]] bool IsUnicodeSpace(char32_t rune);

// Characters as counted on screen by the table writer: one per decoded unit.
[[nodiscard]] size_t CountRunes(std::string_view text);

// The text cut at every run of white space; no empty words. The words are
// pieces of `text` (nothing is copied: the text may be a secret).
[[nodiscard]] std::vector<std::string_view> SplitWords(std::string_view text);

// The text without white space at either end.
[[nodiscard]] std::string_view TrimSpace(std::string_view text);

}  // namespace korvane
