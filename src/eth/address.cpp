#include "eth/address.h"

#include <algorithm>

#include "primitives/hex.h"
#include "primitives/keccak.h"

namespace korvane::eth {

using primitives::Hash;
using primitives::HexDigitValue;
using primitives::Keccak;

std::string AddressText(const Address& address) {
  std::string text = AddressLowerHex(address);
  const std::string_view digits = std::string_view(text).substr(2);
  const Hash digest = Keccak(digits);
  for (size_t k = 0; k < digits.size(); ++k) {
    const uint8_t nibble = (k % 2 == 0) ? digest[k / 2] >> 4 : digest[k / 2] & 0x0f;
    char& c = text[k + 2];
    if (c >= 'a' && nibble >= 8) c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string AddressLowerHex(const Address& address) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(2 + 2 * address.size(), '0');
  text[1] = 'x';
  for (size_t i = 0; i < address.size(); ++i) {
    text[2 + 2 * i] = kDigits[address[i] >> 4];
    text[3 + 2 * i] = kDigits[address[i] & 0x0f];
  }
  return text;
}

Address ParseAddress(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  // An odd count of digits is read as if a "0" stood in front: digit i of
  // that padded text.
  const size_t pad = text.size() % 2;
  const size_t length = text.size() + pad;
  const auto digit = [&](size_t i) { return i < pad ? 0 : HexDigitValue(text[i - pad]); };
  size_t pairs = 0;
  while (2 * pairs + 2 <= length && digit(2 * pairs) >= 0 && digit(2 * pairs + 1) >= 0) ++pairs;
  // Only the last 20 decoded bytes are kept, placed at the end.
  Address out{};
  const size_t n = std::min(pairs, out.size());
  for (size_t k = 0; k < n; ++k) {
    const size_t pair = pairs - n + k;
    out[out.size() - n + k] = static_cast<uint8_t>(digit(2 * pair) << 4 | digit(2 * pair + 1));
  }
  return out;
}

}  // namespace korvane::eth
