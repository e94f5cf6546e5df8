#include "wallet/keystore.h"

#include <openssl/crypto.h>

#include <fmt/format.h>

#include "base/json_scan.h"
#include "primitives/aes.h"
#include "primitives/hex.h"
#include "primitives/keccak.h"
#include "wallet/keystore_json.h"
#include "wallet/keystore_kdf.h"

namespace korvane::wallet {
namespace {

Result<eth::KeyPair> KeyFromPlaintext(std::span<const uint8_t> plain) {
  if (plain.size() != 32) return Fail("invalid key: invalid length, need 256 bits");
  auto key = eth::KeyPairFromSecret(plain.first<32>());
  if (!key) return Wrap("invalid key", key.error());
  return std::move(*key);
}

}  // namespace

Result<eth::KeyPair> DecryptKeystore(std::string_view json, std::string_view password,
                                     const KdfLimits& limits) {
  if (auto depth = CheckJsonDepth(json); !depth) return std::unexpected(depth.error());
  Json doc;
  try {
    doc = Json::parse(json);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(JsonSyntaxError(json));
  }
  const bool version1 = IsVersion1(doc);
  auto members = ReadMembers(doc, version1);
  if (!members) return std::unexpected(members.error());
  const CryptoMembers& c = members->crypto;

  if (!version1 && members->version != 3) {
    return Fail(fmt::format("version not supported: {}", members->version.dump()));
  }
  if (auto id = ParseUUID(members->id); !id) return std::unexpected(id.error());
  if (!version1 && c.cipher != "aes-128-ctr") {
    return Fail(fmt::format("cipher not supported: {}", c.cipher));
  }
  auto mac = primitives::FromHex(c.mac);
  if (!mac) return std::unexpected(mac.error());
  auto iv = primitives::FromHex(c.iv);
  if (!iv) return std::unexpected(iv.error());
  auto ciphertext = primitives::FromHex(c.ciphertext);
  if (!ciphertext) return std::unexpected(ciphertext.error());
  // Checked before the costly key derivation.
  if (iv->size() != 16) {
    return Fail(fmt::format("keystore member 'crypto.cipherparams.iv' must be 16 bytes, not {}",
                            iv->size()));
  }
  if (version1 && ciphertext->size() % 16 != 0) {
    return Fail(fmt::format(
        "keystore member 'crypto.ciphertext' must be whole 16-byte blocks, not {} bytes",
        ciphertext->size()));
  }

  auto derived = DeriveKey(c, password, limits);
  if (!derived) return std::unexpected(derived.error());

  primitives::Keccak256 hasher;
  hasher.Update(derived->bytes().subspan(16, 16));
  hasher.Update(*ciphertext);
  const primitives::Hash computed = hasher.Finish();
  if (mac->size() != computed.size() || CRYPTO_memcmp(mac->data(), computed.data(), 32) != 0) {
    return Fail("could not decrypt key with given password");
  }

  const auto enc_key = derived->bytes().first(16);
  platform::Secret plain = platform::Secret::Zeroed(ciphertext->size());
  if (!version1) {
    if (auto ok = primitives::Aes128Ctr(enc_key, *iv, *ciphertext, plain.bytes()); !ok) {
      return std::unexpected(ok.error());
    }
    return KeyFromPlaintext(plain.bytes());
  }
  // Version 1 keys AES-128-CBC with the first half of Keccak-256(enc_key).
  primitives::Hash cbc_key = primitives::Keccak(enc_key);
  auto decrypted = primitives::Aes128CbcDecrypt(std::span<const uint8_t>(cbc_key).first(16), *iv,
                                                *ciphertext, plain.bytes());
  OPENSSL_cleanse(cbc_key.data(), cbc_key.size());
  if (!decrypted) return std::unexpected(decrypted.error());
  const size_t pad = plain.empty() ? 0 : plain.bytes().back();
  bool padded = pad >= 1 && pad <= 16 && pad <= plain.size();
  for (size_t i = 0; padded && i < pad; ++i) padded = plain.bytes()[plain.size() - 1 - i] == pad;
  if (!padded) return Fail("could not decrypt key with given password");
  return KeyFromPlaintext(plain.bytes().first(plain.size() - pad));
}

}  // namespace korvane::wallet
