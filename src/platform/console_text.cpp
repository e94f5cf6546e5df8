#include "platform/console_text.h"

#include <cstdint>
#include <string_view>

#include "base/utf8.h"

namespace korvane::platform {
namespace {

// Bytes a sequence starting with `lead` has in all; 0 for a byte that starts
// none (a continuation byte, or one no well-formed character begins with).
size_t SequenceSize(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

size_t PutRune(char32_t rune, char16_t* out) {
  if (rune < 0x10000) {
    out[0] = static_cast<char16_t>(rune);
    return 1;
  }
  rune -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (rune >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (rune & 0x3FF));
  return 2;
}

}  // namespace

size_t Utf8ToUtf16::Flush(char16_t* out) {
  // Decoded as a whole, so that the bytes of an overlong form or an encoded
  // surrogate each become one U+FFFD, as base/utf8.h counts them.
  size_t written = 0;
  std::string_view rest(pending_, size_);
  while (!rest.empty()) {
    const DecodedRune unit = DecodeRune(rest);
    written += PutRune(unit.rune, out + written);
    rest.remove_prefix(unit.size);
  }
  size_ = 0;
  need_ = 0;
  return written;
}

size_t Utf8ToUtf16::Put(char byte, char16_t* out) {
  const auto b = static_cast<uint8_t>(byte);
  size_t written = 0;
  if (size_ > 0) {
    if ((b & 0xC0) == 0x80) {
      pending_[size_++] = byte;
      return size_ == need_ ? Flush(out) : 0;
    }
    // The character was cut short: what came of it is not text, and this
    // byte starts afresh.
    written = Flush(out);
  }
  const size_t size = SequenceSize(b);
  if (size == 1) return written + PutRune(b, out + written);
  if (size == 0) return written + PutRune(kReplacementRune, out + written);
  pending_[0] = byte;
  size_ = 1;
  need_ = size;
  return written;
}

void Utf16ToUtf8::Put(char16_t unit, std::string& out) {
  if (high_ != 0) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t{high_} - 0xD800) << 10) + (unit - 0xDC00));
      high_ = 0;
      return;
    }
    AppendUtf8(out, kReplacementRune);
    high_ = 0;
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    high_ = unit;
  } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
    AppendUtf8(out, kReplacementRune);
  } else {
    AppendUtf8(out, unit);
  }
}

void Utf16ToUtf8::Finish(std::string& out) {
  if (high_ != 0) AppendUtf8(out, kReplacementRune);
  high_ = 0;
}

}  // namespace korvane::platform
