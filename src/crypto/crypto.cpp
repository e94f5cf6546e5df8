#include "crypto/crypto.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/quote.h"
#include "eth/address.h"
#include "primitives/hex.h"
#include "primitives/keccak.h"

namespace korvane::crypto {

platform::Secret PrivateKeyToHex(const std::optional<eth::KeyPair>& key) {
  if (!key) return {};
  platform::Secret hex = platform::Secret::Zeroed(2 * key->secret.size());
  primitives::WriteHex(key->secret.bytes(), hex.bytes());
  return hex;
}

Result<eth::KeyPair> HexToPrivateKey(std::string_view text) {
  if (text.size() >= 2 && text.starts_with("0x")) text.remove_prefix(2);
  // The first character that is not a hex digit is named, even in a text of
  // odd length whose lone last character is the bad one.
  for (const char c : text) {
    if (primitives::HexDigitValue(c) < 0) {
      return Fail(fmt::format("invalid hex character {} in private key",
                              QuoteRune(static_cast<uint8_t>(c))));
    }
  }
  if (text.size() % 2 != 0) return Fail("invalid hex data for private key");
  if (text.size() != 64) return Fail("invalid length, need 256 bits");
  platform::Secret secret = platform::Secret::Zeroed(32);
  for (size_t i = 0; i < secret.size(); ++i) {
    secret.data()[i] = static_cast<uint8_t>(primitives::HexDigitValue(text[2 * i]) << 4 |
                                            primitives::HexDigitValue(text[2 * i + 1]));
  }
  return eth::KeyPairFromSecret(secret.bytes().first<32>());
}

Result<std::string> SignMessage(const eth::KeyPair& key, std::string_view message) {
  // A KeyPair is a plain record: one assembled by hand may hold a scalar
  // that no key of the curve has.
  if (!eth::IsValidSecret(key.secret.bytes())) {
    return Wrap("failed to sign", Error{"invalid private key", nullptr});
  }
  const eth::RecoverableSignature sig = eth::SignHash(key, primitives::Keccak(message));
  std::array<uint8_t, 65> bytes;
  std::copy(sig.r.begin(), sig.r.end(), bytes.begin());
  std::copy(sig.s.begin(), sig.s.end(), bytes.begin() + 32);
  bytes[64] = static_cast<uint8_t>(sig.recovery_id);
  return primitives::ToHex(bytes);
}

Result<bool> VerifySignature(std::string_view address, std::string_view message,
                             std::string_view signature) {
  auto bytes = primitives::FromHex(signature);
  if (!bytes) return Wrap("invalid signature hex", std::move(bytes.error()));
  const primitives::Hash hash = primitives::Keccak(message);
  if (bytes->size() != 65) return Fail(fmt::format("invalid signature length: {}", bytes->size()));
  const int recovery_id = (*bytes)[64] % 27;
  if (recovery_id != 0 && recovery_id != 1) {
    return Fail(fmt::format("invalid recovery id: {}", recovery_id));
  }
  const std::span<const uint8_t, 65> sig(bytes->data(), 65);
  auto pub = eth::RecoverPublicKey(hash, sig.subspan<0, 32>(), sig.subspan<32, 32>(), recovery_id);
  if (!pub) return Wrap("failed to recover public key", std::move(pub.error()));
  return eth::AddressOf(*pub) == eth::ParseAddress(address);
}

}  // namespace korvane::crypto
