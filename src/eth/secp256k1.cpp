#include "eth/secp256k1.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "platform/random.h"

namespace korvane::eth {
using primitives::Hash;
using primitives::Keccak;

namespace {

constexpr std::array<uint8_t, 32> kGroupOrder = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
    0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};

// One context for the whole process, created on first use and randomised
// against side channels; libsecp256k1 contexts are safe to share read-only.
const secp256k1_context* Context() {
  static secp256k1_context* ctx = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    std::array<uint8_t, 32> seed;
    // Randomisation only hardens against side channels; without it the
    // context still computes correct results.
    if (platform::FillRandom(seed)) {
      [[maybe_unused]] const int randomized = secp256k1_context_randomize(c, seed.data());
    }
    OPENSSL_cleanse(seed.data(), seed.size());
    return c;
  }();
  return ctx;
}

PublicKey Serialize(const secp256k1_pubkey& pub) {
  unsigned char out[65];
  size_t len = sizeof out;
  secp256k1_ec_pubkey_serialize(Context(), out, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  PublicKey key;
  std::memcpy(key.xy.data(), out + 1, 64);
  return key;
}

}  // namespace

bool IsValidSecret(std::span<const uint8_t> secret) {
  if (secret.size() != kGroupOrder.size()) return false;
  const bool zero = std::all_of(secret.begin(), secret.end(), [](uint8_t b) { return b == 0; });
  return !zero && std::lexicographical_compare(secret.begin(), secret.end(), kGroupOrder.begin(),
                                               kGroupOrder.end());
}

Result<KeyPair> KeyPairFromSecret(std::span<const uint8_t, 32> secret) {
  if (std::all_of(secret.begin(), secret.end(), [](uint8_t b) { return b == 0; })) {
    return Fail("invalid private key, zero or negative");
  }
  if (!std::lexicographical_compare(secret.begin(), secret.end(), kGroupOrder.begin(),
                                    kGroupOrder.end())) {
    return Fail("invalid private key, >=N");
  }
  secp256k1_pubkey pub;
  if (!secp256k1_ec_pubkey_create(Context(), &pub, secret.data())) {
    return Fail("invalid private key");
  }
  KeyPair key;
  key.secret = platform::Secret(secret);
  key.public_key = Serialize(pub);
  return key;
}

Result<KeyPair> GenerateKeyPair() {
  platform::Secret secret = platform::Secret::Zeroed(32);
  // Rejection sampling keeps the scalar uniform over 1..N-1.
  for (;;) {
    if (auto ok = platform::FillRandom(secret.bytes()); !ok) return std::unexpected(ok.error());
    auto key = KeyPairFromSecret(secret.bytes().first<32>());
    if (key) return key;
  }
}

Address AddressOf(const PublicKey& key) {
  const Hash digest = Keccak(key.xy);
  Address out;
  std::copy(digest.end() - 20, digest.end(), out.begin());
  return out;
}

RecoverableSignature SignHash(const KeyPair& key, const Hash& hash) {
  secp256k1_ecdsa_recoverable_signature sig;
  // With the default nonce function (RFC 6979) signing only fails for an
  // invalid secret, which a KeyPair cannot hold.
  (void)secp256k1_ecdsa_sign_recoverable(Context(), &sig, hash.data(), key.secret.data(), nullptr,
                                         nullptr);
  unsigned char compact[64];
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(Context(), compact, &recid, &sig);
  RecoverableSignature out;
  std::memcpy(out.r.data(), compact, 32);
  std::memcpy(out.s.data(), compact + 32, 32);
  out.recovery_id = recid;
  return out;
}

Result<PublicKey> RecoverPublicKey(const Hash& hash, std::span<const uint8_t, 32> r,
                                   std::span<const uint8_t, 32> s, int recovery_id) {
  if (recovery_id < 0 || recovery_id > 3) return Fail("invalid recovery id");
  unsigned char compact[64];
  std::memcpy(compact, r.data(), 32);
  std::memcpy(compact + 32, s.data(), 32);
  secp256k1_ecdsa_recoverable_signature sig;
  if (!secp256k1_ecdsa_recoverable_signature_parse_compact(Context(), &sig, compact, recovery_id)) {
    return Fail("signature values out of range");
  }
  secp256k1_pubkey pub;
  if (!secp256k1_ecdsa_recover(Context(), &pub, &sig, hash.data())) {
    return Fail("no public key recovers from this signature");
  }
  return Serialize(pub);
}

}  // namespace korvane::eth
