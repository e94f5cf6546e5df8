#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace korvane::primitives {

// AES-256-GCM with a 12-byte nonce, a 16-byte tag and no associated data.
// Two implementations: libsodium's, which needs AES-NI and carry-less
// multiplication, and OpenSSL's for every other CPU. libsodium's is preferred
// where it runs because OpenSSL's cipher objects load the library's provider
// configuration on first use, a few milliseconds of every command that opens
// or seals a wallet. Both produce the same bytes.
enum class GcmBackend { kSodium, kOpenSsl };

[[nodiscard]] bool GcmBackendAvailable(GcmBackend backend);
// libsodium's when available, OpenSSL's otherwise.
[[nodiscard]] GcmBackend PreferredGcmBackend();

// Encrypts `plaintext` into `ciphertext` (the same size) and writes the tag.
[[nodiscard]] Result<void> AesGcmSeal(GcmBackend backend, std::span<const uint8_t, 32> key,
                                      std::span<const uint8_t, 12> nonce,
                                      std::span<const uint8_t> plaintext,
                                      std::span<uint8_t> ciphertext, std::span<uint8_t, 16> tag);

// Decrypts `ciphertext` into `plaintext` (the same size) when `tag`
// authenticates it; false otherwise, with `plaintext` wiped.
[[nodiscard]] bool AesGcmOpen(GcmBackend backend, std::span<const uint8_t, 32> key,
                              std::span<const uint8_t, 12> nonce,
                              std::span<const uint8_t> ciphertext, std::span<const uint8_t, 16> tag,
                              std::span<uint8_t> plaintext);

}  // namespace korvane::primitives
