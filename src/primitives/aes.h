#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"
#include "primitives/hex.h"

// AES-128 as keystore files use it, on OpenSSL.
namespace korvane::primitives {

// The result goes into `out`, as long as `input`, which the caller provides
// so that a plaintext key can go straight into memory kept for secrets.

// Counter mode: encryption and decryption are the same operation. `key` and
// `iv` must be 16 bytes each.
[[nodiscard]] Result<void> Aes128Ctr(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                     std::span<const uint8_t> input, std::span<uint8_t> out);

// Cipher block chaining, decryption without padding: `input` must be whole
// blocks. `key` and `iv` must be 16 bytes each.
[[nodiscard]] Result<void> Aes128CbcDecrypt(std::span<const uint8_t> key,
                                            std::span<const uint8_t> iv,
                                            std::span<const uint8_t> input, std::span<uint8_t> out);

}  // namespace korvane::primitives
