#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text helpers for what users type: mnemonic words and confirmation answers
// may be separated or surrounded by any Unicode white space, not only ASCII.
namespace korvane::cmd {

// One decoded UTF-8 sequence. A byte that does not start a valid sequence
// decodes as U+FFFD with size 1, so every byte belongs to exactly one unit.
struct DecodedRune {
  char32_t rune = 0;
  size_t size = 0;
};
[[nodiscard]] DecodedRune DecodeRune(std::string_view text);

// The Unicode White_Space property.
[[nodiscard]] bool IsUnicodeSpace(char32_t rune);

// Characters as counted on screen by the table writer: one per decoded unit.
[[nodiscard]] size_t CountRunes(std::string_view text);

// The text cut at every run of white space; no empty words.
[[nodiscard]] std::vector<std::string> SplitWords(std::string_view text);

// The text without white space at either end.
[[nodiscard]] std::string_view TrimSpace(std::string_view text);

}  // namespace korvane::cmd
