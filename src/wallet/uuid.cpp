#include <fmt/format.h>

#include "base/ascii.h"
#include "base/quote.h"
#include "primitives/hex.h"
#include "wallet/keystore.h"

namespace korvane::wallet {

Result<std::array<uint8_t, 16>> ParseUUID(std::string_view text) {
  std::array<uint8_t, 16> out{};
  std::string_view s = text;
  switch (s.size()) {
    case 36:
      break;
    case 36 + 9: {
      const std::string_view prefix = s.substr(0, 9);
      if (!MemberNameMatches(prefix, "urn:uuid:") ||
          prefix.find('\xC5') != std::string_view::npos) {
        return Fail(fmt::format("invalid urn prefix: {}", Quote(prefix)));
      }
      s.remove_prefix(9);
      break;
    }
    case 36 + 2:
      if (s.front() != '{' || s.back() != '}') return Fail("invalid UUID format");
      s = s.substr(1, 36);
      break;
    case 32:
      for (size_t i = 0; i < 16; ++i) {
        const int hi = primitives::HexDigitValue(s[2 * i]);
        const int lo = primitives::HexDigitValue(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return Fail("invalid UUID format");
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
      }
      return out;
    default:
      return Fail(fmt::format("invalid UUID length: {}", s.size()));
  }
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') {
    return Fail("invalid UUID format");
  }
  static constexpr size_t kPairs[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 16; ++i) {
    const int hi = primitives::HexDigitValue(s[kPairs[i]]);
    const int lo = primitives::HexDigitValue(s[kPairs[i] + 1]);
    if (hi < 0 || lo < 0) return Fail("invalid UUID format");
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace korvane::wallet
