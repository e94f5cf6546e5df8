#include "eth/address.h"

#include <algorithm>

#include "eth/hex.h"
#include "eth/keccak.h"

namespace korvane::eth {

std::string AddressText(const Address& address) {
  std::string lower = ToHex(address);
  const Hash digest = Keccak(lower);
  for (size_t k = 0; k < lower.size(); ++k) {
    const uint8_t nibble = (k % 2 == 0) ? digest[k / 2] >> 4 : digest[k / 2] & 0x0f;
    if (lower[k] >= 'a' && nibble >= 8) lower[k] = static_cast<char>(lower[k] - 'a' + 'A');
  }
  return "0x" + lower;
}

std::string AddressLowerHex(const Address& address) { return "0x" + ToHex(address); }

Address ParseAddress(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  std::string padded;
  if (text.size() % 2 != 0) {
    padded = "0";
    padded += text;
    text = padded;
  }
  const Bytes bytes = FromHexPrefix(text);
  Address out{};
  const size_t n = std::min(bytes.size(), out.size());
  std::copy(bytes.end() - static_cast<ptrdiff_t>(n), bytes.end(),
            out.end() - static_cast<ptrdiff_t>(n));
  return out;
}

}  // namespace korvane::eth
