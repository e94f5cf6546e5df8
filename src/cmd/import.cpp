#include <ostream>

#include "base/utf8.h"
#include "cmd/handlers.h"
#include "storage/storage.h"
#include "wallet/wallet.h"

namespace korvane::cmd {

Result<void> RunImport(const ImportOptions& options, Io& io) {
  if (options.name.empty()) return Fail("wallet name is required (--name)");
  const Result<bool> exists = storage::WalletExists(io.wallet_dir, options.name);
  if (!exists) return Wrap("failed to check wallet existence", exists.error());
  if (*exists) return Fail("wallet '" + options.name + "' already exists");

  const int sources = static_cast<int>(!options.key.empty()) +
                      static_cast<int>(!options.mnemonic.empty()) +
                      static_cast<int>(!options.keystore.empty());
  if (sources == 0) return Fail("one import source required: --key, --mnemonic, or --keystore");
  if (sources > 1) return Fail("only one import source allowed at a time");

  wallet::Wallet w;
  if (!options.key.empty()) {
    io.out << "Importing from private key...\n";
    Result<wallet::Wallet> made =
        wallet::ImportFromPrivateKey(options.name, options.key.view(), options.password.view());
    if (!made) return Wrap("failed to import from private key", made.error());
    w = std::move(*made);
  } else if (!options.mnemonic.empty()) {
    io.out << "Importing from mnemonic...\n";
    Result<wallet::Wallet> made = wallet::ImportFromMnemonic(
        options.name, SplitWords(options.mnemonic.view()), options.password.view());
    if (!made) return Wrap("failed to import from mnemonic", made.error());
    w = std::move(*made);
    // The words are kept exactly as the user typed them, spacing included.
    w.Mnemonic = options.mnemonic.Copy();
  } else {
    io.out << "Importing from keystore...\n";
    Result<wallet::Wallet> made = wallet::ImportFromKeystore(
        options.name, options.keystore, options.keystore_password.view(), options.password.view());
    if (!made) return Wrap("failed to import from keystore", made.error());
    w = std::move(*made);
  }

  io.out << "\n📝 Wallet Imported Successfully!\n"
         << "Name:     " << w.Name << "\n"
         << "Address:  " << eth::AddressText(w.Address) << "\n"
         << (w.Mnemonic.empty() ? "Type:     Simple Wallet\n" : "Type:     HD Wallet\n");

  if (Result<void> saved = storage::SaveNewWallet(io.wallet_dir, w, options.password.view());
      !saved) {
    return Wrap("failed to save wallet", saved.error());
  }
  io.out << "\n💾 Wallet saved to: " << storage::GetWalletPath(io.wallet_dir, options.name) << "\n";
  return {};
}

}  // namespace korvane::cmd
