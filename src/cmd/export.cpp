#include <ostream>

#include "cmd/handlers.h"
#include "cmd/select_wallet.h"
#include "crypto/crypto.h"
#include "storage/storage.h"
#include "wallet/wallet.h"

namespace korvane::cmd {

Result<void> RunExport(const ExportOptions& options, Io& io) {
  const Result<std::string> selected =
      SelectWalletName(io.wallet_dir, options.name, options.address);
  if (!selected) return std::unexpected(selected.error());
  // The words stay sealed unless they are to be shown; the key is always
  // opened, which is what checks the password.
  const Result<wallet::Wallet> w = storage::LoadWallet(
      io.wallet_dir, *selected, options.password.view(),
      options.mnemonic ? storage::OpenMnemonic::kYes : storage::OpenMnemonic::kNo);
  if (!w) return Wrap("failed to load wallet", w.error());

  io.out << "\n🔐 Exporting wallet: " << w->Name << "\n"
         << "Address: " << eth::AddressText(w->Address) << "\n";
  if (options.private_key) {
    io.out << "\n⚠️  PRIVATE KEY (keep secret!):\n"
           << crypto::PrivateKeyToHex(w->PrivateKey).view() << "\n";
  }
  if (options.mnemonic) {
    // Decided by the stored words, not by the HD flag: a hand-edited file can
    // disagree, and only the words can be shown.
    if (!w->Mnemonic.empty()) {
      io.out << "\n⚠️  MNEMONIC PHRASE (keep secret!):\n" << w->Mnemonic.view() << "\n";
    } else {
      io.out << "\n❌ This wallet was not created with a mnemonic (not an HD wallet)\n";
    }
  }
  if (!options.private_key && !options.mnemonic) {
    io.out << "\nℹ️  Use --private-key or --mnemonic flag to export sensitive data\n"
           << "Wallet Type: "
           << (w->IsHD ? "HD Wallet (has mnemonic)" : "Simple Wallet (no mnemonic)") << "\n";
  }
  io.out << "\n⚠️  Never share private keys or mnemonics with anyone!\n";
  return {};
}

}  // namespace korvane::cmd
