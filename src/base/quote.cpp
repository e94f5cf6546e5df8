#include "base/quote.h"

#include <cstdint>

#include <fmt/format.h>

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

void AppendUtf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xc0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xe0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  }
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

// Decodes one UTF-8 sequence at `s`; returns its length, or 0 when the bytes
// there are not valid UTF-8 (overlong forms and surrogates included).
size_t DecodeUtf8(std::string_view s, char32_t& r) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xc0) == 0x80; };
  const uint8_t c = b(0);
  if (c < 0x80) {
    r = c;
    return 1;
  }
  if (c >= 0xc2 && c <= 0xdf && cont(1)) {
    r = ((c & 0x1f) << 6) | (b(1) & 0x3f);
    return 2;
  }
  if (c >= 0xe0 && c <= 0xef && cont(1) && cont(2)) {
    r = ((c & 0x0f) << 12) | ((b(1) & 0x3f) << 6) | (b(2) & 0x3f);
    if (r < 0x800 || (r >= 0xd800 && r <= 0xdfff)) return 0;
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4 && cont(1) && cont(2) && cont(3)) {
    r = ((c & 0x07) << 18) | ((b(1) & 0x3f) << 12) | ((b(2) & 0x3f) << 6) | (b(3) & 0x3f);
    if (r < 0x10000 || r > 0x10ffff) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    char32_t r = 0;
    const size_t n = DecodeUtf8(text, r);
    if (n == 0) {
      out += fmt::format("\\x{:02x}", static_cast<uint8_t>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    AppendEscaped(out, r, '"');
    text.remove_prefix(n);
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
