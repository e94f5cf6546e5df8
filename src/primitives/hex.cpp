#include "primitives/hex.h"

#include <fmt/format.h>

#include "base/quote.h"

namespace korvane::primitives {

void WriteHex(std::span<const uint8_t> bytes, std::span<uint8_t> out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size() && 2 * i + 1 < out.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(kDigits[bytes[i] >> 4]);
    out[2 * i + 1] = static_cast<uint8_t>(kDigits[bytes[i] & 0x0f]);
  }
}

std::string ToHex(std::span<const uint8_t> bytes) {
  std::string out;
  out.resize(bytes.size() * 2);
  WriteHex(bytes, std::span(reinterpret_cast<uint8_t*>(out.data()), out.size()));
  return out;
}

Result<Bytes> FromHex(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (HexDigitValue(text[i]) < 0) {
      return Fail(fmt::format("invalid hex character {} at offset {}",
                              QuoteRune(static_cast<uint8_t>(text[i])), i));
    }
  }
  if (text.size() % 2 != 0) return Fail("odd length hex string");
  Bytes out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(HexDigitValue(text[2 * i]) << 4 | HexDigitValue(text[2 * i + 1]));
  }
  return out;
}

Bytes FromHexPrefix(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = HexDigitValue(text[i]);
    const int lo = HexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

}  // namespace korvane::primitives
