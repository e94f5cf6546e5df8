#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "wallet/wallet.h"

// The wallet files of one wallet directory, `dir` below, which the caller
// names: nothing here reads the environment. Every operation on a name
// refuses one that holds a path separator, or whose file name the system
// cannot hold (platform::CheckFileName), before touching the file system.
namespace korvane::storage {

// The path of the wallet file `name` in `dir`: "<dir>/<name>.json", cleaned.
[[nodiscard]] std::string GetWalletPath(std::string_view dir, std::string_view name);

// Whether a wallet file (or anything else) is there under `name`. Only its
// absence is false: a wallet directory that cannot be searched is an error.
[[nodiscard]] Result<bool> WalletExists(const std::string& dir, std::string_view name);

// Writes the wallet file, replacing an existing one of the same name. `dir`
// and its missing parents are created first.
[[nodiscard]] Result<void> SaveWallet(const std::string& dir, const wallet::Wallet& wallet,
                                      std::string_view password);

// Writes the wallet file only if none exists under that name: otherwise fails
// with "wallet '%s' already exists" and leaves the existing file untouched.
[[nodiscard]] Result<void> SaveNewWallet(const std::string& dir, const wallet::Wallet& wallet,
                                         std::string_view password);

// Whether LoadWallet opens the sealed mnemonic as well as the key. A command
// that will not show the words leaves them sealed: they never reach memory,
// and a damaged sealed mnemonic does not stop it.
enum class OpenMnemonic { kYes, kNo };

// Reads the wallet file `name` and opens its sealed key under `password`
// (which checks the password), and its sealed mnemonic unless told not to;
// a mnemonic left sealed is empty in the result.
[[nodiscard]] Result<wallet::Wallet> LoadWallet(const std::string& dir, std::string_view name,
                                                std::string_view password,
                                                OpenMnemonic mnemonic = OpenMnemonic::kYes);
[[nodiscard]] Result<wallet::WalletMeta> LoadWalletMeta(const std::string& dir,
                                                        std::string_view name);
// The wallet names, in the byte order of their file names; a wallet
// directory that does not exist lists nothing.
[[nodiscard]] Result<std::vector<std::string>> ListWallets(const std::string& dir);
// The listed name of the first wallet whose stored address is `address`
// (compared without regard to case); empty when none is.
[[nodiscard]] Result<std::string> FindWalletByAddress(const std::string& dir,
                                                      std::string_view address);

// ListWallets, then LoadWalletMeta for every name, with the same results and
// errors but the wallet directory opened only once. `listed` hears the count
// of wallets first; then `visit` gets each listed name with the outcome of
// LoadWalletMeta for it, in listing order, one at a time (nothing of a
// wallet is kept after its visit).
[[nodiscard]] Result<void> ListWalletMetas(
    const std::string& dir, const std::function<void(size_t count)>& listed,
    const std::function<void(const std::string& name, const Result<wallet::WalletMeta>& meta)>&
        visit);
[[nodiscard]] Result<void> DeleteWallet(const std::string& dir, std::string_view name);

}  // namespace korvane::storage
