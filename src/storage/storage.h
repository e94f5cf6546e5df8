#pragma once

#include <functional>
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

// ListWallets, then LoadWalletMeta for every name, with the same results and
// errors but the wallet directory opened only once. `listed` hears the count
// of wallets first; then `visit` gets each listed name with the outcome of
// LoadWalletMeta for it, in listing order, one at a time (nothing of a
// wallet is kept after its visit).
[[nodiscard]] Result<void> ListWalletMetas(
    const std::function<void(size_t count)>& listed,
    const std::function<void(const std::string& name, const Result<wallet::WalletMeta>& meta)>&
        visit);
[[nodiscard]] Result<void> DeleteWallet(std::string_view name);

}  // namespace korvane::storage
