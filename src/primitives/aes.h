#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"
#include "primitives/hex.h"

// AES-128 as keystore files use it, on OpenSSL.
namespace korvane::primitives {

// Counter mode: encryption and decryption are the same operation. `key` and
// `iv` must be 16 bytes each.
[[nodiscard]] Result<Bytes> Aes128Ctr(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                      std::span<const uint8_t> input);

// Cipher block chaining, decryption without padding: `input` must be whole
// blocks. `key` and `iv` must be 16 bytes each.
[[nodiscard]] Result<Bytes> Aes128CbcDecrypt(std::span<const uint8_t> key,
                                             std::span<const uint8_t> iv,
                                             std::span<const uint8_t> input);

}  // namespace korvane::primitives
