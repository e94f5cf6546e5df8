#include <ostream>

#include "base/utf8.h"
#include "cmd/handlers.h"
#include "storage/storage.h"
#include "wallet/wallet.h"

namespace korvane::cmd {

Result<void> RunRecover(const RecoverOptions& options, Io& io) {
  if (options.mnemonic.empty()) return Fail("mnemonic is required (--mnemonic)");
  if (options.name.empty()) return Fail("new wallet name is required (--name)");
  const Result<bool> exists = storage::WalletExists(io.wallet_dir, options.name);
  if (!exists) return Wrap("failed to check wallet existence", exists.error());
  if (*exists) return Fail("wallet '" + options.name + "' already exists");

  const std::vector<std::string_view> words = SplitWords(options.mnemonic.view());
  const size_t count = words.size();
  io.out << "Mnemonic has " << count << " words\n";
  if (count != 12 && count != 15 && count != 18 && count != 21 && count != 24) {
    return Fail("invalid mnemonic: expected 12, 15, 18, 21, or 24 words, got " +
                std::to_string(count));
  }

  io.out << "Recovering wallet from mnemonic...\n";
  Result<wallet::Wallet> made =
      wallet::ImportFromMnemonic(options.name, words, options.password.view());
  if (!made) return Wrap("failed to recover wallet", made.error());
  wallet::Wallet w = std::move(*made);
  w.Mnemonic = options.mnemonic.Copy();

  io.out << "\n🔓 Wallet Recovered Successfully!\n"
         << "Name:     " << w.Name << "\n"
         << "Address:  " << eth::AddressText(w.Address) << "\n"
         << "Path:     " << options.path << "\n";

  if (Result<void> saved = storage::SaveNewWallet(io.wallet_dir, w, options.password.view());
      !saved) {
    return Wrap("failed to save wallet", saved.error());
  }
  io.out << "\n💾 Wallet saved to: " << storage::GetWalletPath(io.wallet_dir, options.name) << "\n"
         << "\n✅ Recovery complete!\n"
         << "Tip: Always verify the address matches your expected wallet before using it.\n";
  return {};
}

}  // namespace korvane::cmd
