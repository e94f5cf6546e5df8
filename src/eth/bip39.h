#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/secret.h"

namespace korvane::eth {

// The English mnemonic of 16 to 32 bytes of entropy (a multiple of 4): the
// entropy and the first len/4 bits of its SHA-256 digest cut into 11-bit word
// indexes, joined with single spaces.
[[nodiscard]] Result<platform::Secret> EntropyToMnemonic(std::span<const uint8_t> entropy);

// Whether `phrase`, split at white space, is 12, 15, 18, 21 or 24 words of
// the English list, written exactly as listed, whose checksum holds.
[[nodiscard]] bool IsValidMnemonic(std::string_view phrase);

// PBKDF2-HMAC-SHA512 of the mnemonic bytes with the salt "mnemonic" followed by
// the passphrase bytes, 2048 rounds: the 64-byte seed. Neither text is
// Unicode-normalised.
[[nodiscard]] Result<platform::Secret> MnemonicToSeed(std::string_view mnemonic,
                                                      std::string_view passphrase);

}  // namespace korvane::eth
