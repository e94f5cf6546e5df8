#include <ostream>

#include "cmd/handlers.h"
#include "storage/storage.h"
#include "wallet/wallet.h"

namespace korvane::cmd {

Result<void> RunCreate(const CreateOptions& options, Io& io) {
  if (options.name.empty()) return Fail("wallet name is required (--name)");
  const Result<bool> exists = storage::WalletExists(io.wallet_dir, options.name);
  if (!exists) return Wrap("failed to check wallet existence", exists.error());
  if (*exists) return Fail("wallet '" + options.name + "' already exists");

  wallet::Wallet w;
  if (options.hd) {
    io.out << "Creating HD wallet with mnemonic...\n";
    Result<wallet::Wallet> made = wallet::CreateHDWallet(options.name, options.password.view());
    if (!made) return Wrap("failed to create HD wallet", made.error());
    w = std::move(*made);
    io.out << "\n📝 Wallet Created Successfully!\n"
           << "Name:     " << w.Name << "\n"
           << "Address:  " << eth::AddressText(w.Address) << "\n"
           << "Type:     HD Wallet (BIP39/BIP44)\n"
           << "\n⚠️  IMPORTANT: Save this mnemonic phrase securely!\n"
           << "Mnemonic: " << w.Mnemonic.view() << "\n"
           << "\n⚠️  Never share your mnemonic or private key with anyone!\n";
  } else {
    io.out << "Creating simple wallet...\n";
    Result<wallet::Wallet> made = wallet::CreateSimpleWallet(options.name, options.password.view());
    if (!made) return Wrap("failed to create wallet", made.error());
    w = std::move(*made);
    io.out << "\n📝 Wallet Created Successfully!\n"
           << "Name:     " << w.Name << "\n"
           << "Address:  " << eth::AddressText(w.Address) << "\n"
           << "Type:     Simple Wallet\n";
  }

  // Exclusive creation: a wallet that appeared since the check above keeps
  // its key instead of being replaced.
  if (Result<void> saved = storage::SaveNewWallet(io.wallet_dir, w, options.password.view());
      !saved) {
    return Wrap("failed to save wallet", saved.error());
  }
  io.out << "\n💾 Wallet saved to: " << storage::GetWalletPath(io.wallet_dir, options.name) << "\n";
  return {};
}

}  // namespace korvane::cmd
