#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/error.h"
#include "eth/address.h"
#include "platform/secret.h"
#include "primitives/keccak.h"

namespace korvane::eth {

// An uncompressed secp256k1 public point: X then Y, 32 bytes each, big-endian.
struct PublicKey {
  std::array<uint8_t, 64> xy{};
  friend bool operator==(const PublicKey&, const PublicKey&) = default;
};

// A private scalar in 1..N-1 (32 bytes, big-endian) together with its public
// point. Only KeyPairFromSecret and GenerateKeyPair make a valid one; a key
// pair assembled by hand may hold anything, and is checked where it is used.
struct KeyPair {
  platform::Secret secret;
  PublicKey public_key;
  friend bool operator==(const KeyPair&, const KeyPair&) = default;
};

// A signature with its recovery id (bit 0: parity of the nonce point's y,
// bit 1: its x was reduced modulo N). S is always in the lower half.
struct RecoverableSignature {
  std::array<uint8_t, 32> r{};
  std::array<uint8_t, 32> s{};
  int recovery_id = 0;
};

// Whether a scalar is a private key: 32 bytes, big-endian, neither zero nor
// at least the order of the curve's group.
[[nodiscard]] bool IsValidSecret(std::span<const uint8_t> secret);

// The key pair of a 32-byte big-endian scalar. Errors:
// "invalid private key, zero or negative", "invalid private key, >=N".
[[nodiscard]] Result<KeyPair> KeyPairFromSecret(std::span<const uint8_t, 32> secret);

// A uniformly random key pair from the operating system's random source.
[[nodiscard]] Result<KeyPair> GenerateKeyPair();

// The last 20 bytes of the Keccak-256 digest of X||Y.
[[nodiscard]] Address AddressOf(const PublicKey& key);

// ECDSA over a 32-byte hash: RFC 6979 nonce (HMAC-SHA256, no extra data), low S.
// `key` must hold a valid secret (IsValidSecret).
[[nodiscard]] RecoverableSignature SignHash(const KeyPair& key, const primitives::Hash& hash);

// Public key recovery; r and s must each be in 1..N-1 (a high S is accepted),
// recovery_id in 0..3.
[[nodiscard]] Result<PublicKey> RecoverPublicKey(const primitives::Hash& hash,
                                                 std::span<const uint8_t, 32> r,
                                                 std::span<const uint8_t, 32> s, int recovery_id);

}  // namespace korvane::eth
