#include "base/utf8.h"

#include <cstdint>

namespace korvane {
namespace {

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

DecodedRune DecodeRune(std::string_view text) {
  if (text.empty()) return {};
  const auto b0 = static_cast<uint8_t>(text[0]);
  if (b0 < 0x80) return {b0, 1};
  size_t size = 0;
  char32_t rune = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2;
    rune = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3;
    rune = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4;
    rune = b0 & 0x07;
    min = 0x10000;
  } else {
    return {kReplacementRune, 1};
  }
  if (text.size() < size) return {kReplacementRune, 1};
  for (size_t i = 1; i < size; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (!IsContinuation(b)) return {kReplacementRune, 1};
    rune = (rune << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (rune < min || (rune >= 0xD800 && rune <= 0xDFFF) || rune > 0x10FFFF) {
    return {kReplacementRune, 1};
  }
  return {rune, size};
}

bool ValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const DecodedRune d = DecodeRune(text.substr(i));
    if (d.Invalid()) return false;
    i += d.size;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

bool IsUnicodeSpace(char32_t rune) {
  switch (rune) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return rune >= 0x2000 && rune <= 0x200A;
  }
}

size_t CountRunes(std::string_view text) {
  size_t count = 0;
  size_t i = 0;
  while (i < text.size()) {
    // ASCII, the usual case, needs no decoding.
    i += static_cast<uint8_t>(text[i]) < 0x80 ? 1 : DecodeRune(text.substr(i)).size;
    ++count;
  }
  return count;
}

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t word_start = 0;
  bool in_word = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const DecodedRune d = DecodeRune(text.substr(pos));
    const bool space = IsUnicodeSpace(d.rune);
    if (space && in_word) {
      words.emplace_back(text.substr(word_start, pos - word_start));
      in_word = false;
    } else if (!space && !in_word) {
      word_start = pos;
      in_word = true;
    }
    pos += d.size;
  }
  if (in_word) words.emplace_back(text.substr(word_start));
  return words;
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    const DecodedRune d = DecodeRune(text);
    if (!IsUnicodeSpace(d.rune)) break;
    text.remove_prefix(d.size);
  }
  // Walk back to the start of the last character: at most three
  // continuation bytes precede it.
  while (!text.empty()) {
    size_t start = text.size() - 1;
    const size_t limit = text.size() >= 4 ? text.size() - 4 : 0;
    while (start > limit && IsContinuation(static_cast<uint8_t>(text[start]))) --start;
    const DecodedRune d = DecodeRune(text.substr(start));
    if (start + d.size != text.size()) {
      // The tail is not one well-formed character, so it is not white space.
      break;
    }
    if (!IsUnicodeSpace(d.rune)) break;
    text.remove_suffix(d.size);
  }
  return text;
}

}  // namespace korvane
