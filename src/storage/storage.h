#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "wallet/wallet.h"

namespace korvane::storage {

[[nodiscard]] std::string GetConfigDir();
[[nodiscard]] std::string GetWalletDir();
[[nodiscard]] std::string GetWalletPath(std::string_view name);

[[nodiscard]] Result<bool> WalletExists(std::string_view name);

// Writes the wallet file, replacing an existing one of the same name.
[[nodiscard]] Result<void> SaveWallet(const wallet::Wallet& wallet, std::string_view password);

// Writes the wallet file only if none exists under that name: otherwise fails
// with "wallet '%s' already exists" and leaves the existing file untouched.
[[nodiscard]] Result<void> SaveNewWallet(const wallet::Wallet& wallet, std::string_view password);

[[nodiscard]] Result<wallet::Wallet> LoadWallet(std::string_view name, std::string_view password);
[[nodiscard]] Result<wallet::WalletMeta> LoadWalletMeta(std::string_view name);
[[nodiscard]] Result<std::vector<std::string>> ListWallets();
[[nodiscard]] Result<std::string> FindWalletByAddress(std::string_view address);

// A wallet of the listing with the outcome of LoadWalletMeta for its name.
struct ListedWallet {
  std::string Name;  // the listing's name
  Result<wallet::WalletMeta> Meta;
};

// ListWallets, then LoadWalletMeta for every name in listing order, with the
// same results and errors; the wallet directory is opened only once for all.
[[nodiscard]] Result<std::vector<ListedWallet>> ListWalletMetas();
[[nodiscard]] Result<void> DeleteWallet(std::string_view name);

}  // namespace korvane::storage
