#include "wallet/wallet.h"

#include "crypto/crypto.h"
#include "eth/bip39.h"
#include "platform/clock.h"
#include "platform/file_read.h"
#include "platform/random.h"
#include "wallet/keystore.h"

namespace korvane::wallet {
namespace {

Wallet MakeWallet(std::string_view name, eth::KeyPair key) {
  Wallet w;
  w.Name = std::string(name);
  w.Address = eth::AddressOf(key.public_key);
  w.PublicKey = key.public_key;
  w.PrivateKey = std::move(key);
  w.CreatedAt = platform::Now();
  return w;
}

Wallet MakeHDWallet(std::string_view name, eth::KeyPair key, platform::Secret mnemonic) {
  Wallet w = MakeWallet(name, std::move(key));
  w.Mnemonic = std::move(mnemonic);
  w.IsHD = true;
  w.Path = std::string(kMnemonicPath);
  return w;
}

// The key is the first half of the BIP-39 seed; no hierarchical derivation.
Result<eth::KeyPair> KeyFromMnemonic(std::string_view mnemonic, std::string_view passphrase) {
  auto seed = eth::MnemonicToSeed(mnemonic, passphrase);
  if (!seed) return Wrap("failed to derive key", seed.error());
  auto key = eth::KeyPairFromSecret(seed->bytes().first<32>());
  if (!key) return Wrap("failed to derive key", key.error());
  return std::move(*key);
}

}  // namespace

Result<std::vector<uint8_t>> Wallet::ToKeystore(std::string_view password) const {
  if (!PrivateKey) return Fail("wallet has no private key");
  auto json = EncryptKeystore(*PrivateKey, password);
  if (!json) return std::unexpected(json.error());
  return std::vector<uint8_t>(json->begin(), json->end());
}

Result<Wallet> CreateSimpleWallet(std::string_view name, std::string_view /*password*/) {
  auto key = eth::GenerateKeyPair();
  if (!key) return Wrap("failed to generate key", key.error());
  return MakeWallet(name, std::move(*key));
}

Result<Wallet> CreateHDWallet(std::string_view name, std::string_view password) {
  platform::Secret entropy = platform::Secret::Zeroed(16);
  if (auto ok = platform::FillRandom(entropy.bytes()); !ok) {
    return Wrap("failed to generate entropy", ok.error());
  }
  auto mnemonic = eth::EntropyToMnemonic(entropy.bytes());
  if (!mnemonic) return Wrap("failed to generate mnemonic", mnemonic.error());
  auto key = KeyFromMnemonic(mnemonic->view(), password);
  if (!key) return std::unexpected(key.error());
  return MakeHDWallet(name, std::move(*key), std::move(*mnemonic));
}

Result<Wallet> ImportFromPrivateKey(std::string_view name, std::string_view key_hex,
                                    std::string_view /*password*/) {
  auto key = crypto::HexToPrivateKey(key_hex);
  if (!key) return Wrap("invalid private key", key.error());
  return MakeWallet(name, std::move(*key));
}

Result<Wallet> ImportFromMnemonic(std::string_view name, std::span<const std::string_view> words,
                                  std::string_view passphrase) {
  size_t length = 0;
  for (const std::string_view word : words) length += word.size() + 1;
  platform::Secret joined;
  // Sized once, so that the phrase never moves while it is built.
  joined.Reserve(length);
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined.Append(" ");
    joined.Append(words[i]);
  }
  if (!eth::IsValidMnemonic(joined.view())) return Fail("invalid mnemonic phrase");
  auto key = KeyFromMnemonic(joined.view(), passphrase);
  if (!key) return std::unexpected(key.error());
  return MakeHDWallet(name, std::move(*key), std::move(joined));
}

Result<Wallet> ImportFromKeystore(std::string_view name, std::string_view path,
                                  std::string_view keystore_password,
                                  std::string_view /*password*/) {
  auto content = platform::ReadFileOrStream(std::string(path));
  if (!content) return Wrap("failed to read keystore file", content.error());
  auto key = DecryptKeystore(*content, keystore_password);
  if (!key) return Wrap("failed to decrypt keystore (wrong password?)", key.error());
  return MakeWallet(name, std::move(*key));
}

}  // namespace korvane::wallet
