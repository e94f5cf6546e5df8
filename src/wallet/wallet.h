#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/timestamp.h"
#include "eth/address.h"
#include "eth/secp256k1.h"
#include "platform/secret.h"

namespace korvane::wallet {

// The path label of wallets made from mnemonic words; it takes no part in
// deriving the key.
inline constexpr std::string_view kMnemonicPath = "m/44'/60'/0'/0/0";

// A wallet in memory. It holds its secrets (the key, the words) in
// platform::Secret, so it is moved, not copied.
struct Wallet {
  std::string Name;
  eth::Address Address{};
  std::optional<eth::KeyPair> PrivateKey;
  std::optional<eth::PublicKey> PublicKey;
  platform::Secret Mnemonic;
  bool IsHD = false;
  std::string Path;
  Timestamp CreatedAt;

  // A version 3 keystore (scrypt, AES-128-CTR) of the private key.
  [[nodiscard]] Result<std::vector<uint8_t>> ToKeystore(std::string_view password) const;
};

struct WalletMeta {
  std::string Name;
  eth::Address Address{};
  bool IsHD = false;
  Timestamp CreatedAt;
};

[[nodiscard]] Result<Wallet> CreateSimpleWallet(std::string_view name, std::string_view password);
[[nodiscard]] Result<Wallet> CreateHDWallet(std::string_view name, std::string_view password);
[[nodiscard]] Result<Wallet> ImportFromPrivateKey(std::string_view name, std::string_view key_hex,
                                                  std::string_view password);
// `words` are joined with single spaces into the phrase that is checked and
// made into the seed.
[[nodiscard]] Result<Wallet> ImportFromMnemonic(std::string_view name,
                                                std::span<const std::string_view> words,
                                                std::string_view passphrase);
[[nodiscard]] Result<Wallet> ImportFromKeystore(std::string_view name, std::string_view path,
                                                std::string_view keystore_password,
                                                std::string_view password);

}  // namespace korvane::wallet
