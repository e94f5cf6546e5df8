#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::eth {

// A 20-byte account address, compared byte for byte.
using Address = std::array<uint8_t, 20>;

// "0x" and the 40 hex digits, letter case per EIP-55.
[[nodiscard]] std::string AddressText(const Address& address);

// "0x" and the 40 lower-case hex digits (the form sent to a node).
[[nodiscard]] std::string AddressLowerHex(const Address& address);

// The lenient address parse. Never fails: an optional "0x"/"0X" is dropped,
// an odd length gets a leading "0", hex pairs are decoded from the left up to
// the first bad pair, and the bytes are fitted to 20 (last 20 kept, or
// zero-filled at the front).
[[nodiscard]] Address ParseAddress(std::string_view text);

}  // namespace korvane::eth
