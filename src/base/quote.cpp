#include "base/quote.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/utf8.h"

namespace korvane {
namespace {

// Code points shown as escapes: controls, spaces other than ' ', format
// characters, private use and non-characters. Letters, marks, numbers,
// punctuation and symbols of every script are shown as they are.
bool IsPrintable(char32_t r) {
  if (r < 0x20 || (r >= 0x7f && r <= 0xa0)) return false;
  if (r == 0xad || r == 0x1680 || r == 0x180e || r == 0x061c) return false;
  if (r >= 0x2000 && r <= 0x200f) return false;
  if (r >= 0x2028 && r <= 0x202f) return false;
  if (r >= 0x205f && r <= 0x206f) return false;
  if (r == 0x3000 || r == 0xfeff) return false;
  if (r >= 0xd800 && r <= 0xf8ff) return false;  // surrogates and private use
  if (r >= 0xfff9 && r <= 0xfffb) return false;
  if ((r & 0xfffe) == 0xfffe) return false;  // U+xxFFFE and U+xxFFFF
  if (r >= 0xf0000 || r > 0x10ffff) return false;
  return true;
}

void AppendEscaped(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrintable(r)) {
    AppendUtf8(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < 0x20 || r == 0x7f) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
  } else if (r < 0x10000) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
  } else {
    out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const DecodedRune d = DecodeRune(text);
    if (d.Invalid()) {
      out += fmt::format("\\x{:02x}", static_cast<uint8_t>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    AppendEscaped(out, d.rune, '"');
    text.remove_prefix(d.size);
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t rune) {
  if (rune > 0x10ffff || (rune >= 0xd800 && rune <= 0xdfff)) rune = 0xfffd;
  std::string out = "'";
  AppendEscaped(out, rune, '\'');
  out += '\'';
  return out;
}

}  // namespace korvane
