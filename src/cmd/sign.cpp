#include <ostream>

#include "cmd/handlers.h"
#include "crypto/crypto.h"
#include "storage/storage.h"
#include "wallet/wallet.h"

namespace korvane::cmd {

Result<void> RunSign(const SignOptions& options, Io& io) {
  if (options.address.empty()) return Fail("address is required (--address)");
  if (options.message.empty()) return Fail("message is required (--message)");
  const Result<std::string> name = storage::FindWalletByAddress(io.wallet_dir, options.address);
  if (!name) return Wrap("failed to find wallet", name.error());
  if (name->empty()) return Fail("no wallet found with address: " + options.address);
  const Result<wallet::Wallet> w = storage::LoadWallet(
      io.wallet_dir, *name, options.password.view(), storage::OpenMnemonic::kNo);
  if (!w) return Wrap("failed to load wallet", w.error());
  if (!w->PrivateKey) return Fail("failed to sign message: wallet has no private key");
  const Result<std::string> signature = crypto::SignMessage(*w->PrivateKey, options.message);
  if (!signature) return Wrap("failed to sign message", signature.error());

  io.out << "\n✍️  Message Signed\n"
         << "Wallet:    " << w->Name << "\n"
         << "Address:   " << options.address << "\n"
         << "Message:   " << options.message << "\n"
         << "\nSignature:\n"
         << *signature << "\n";

  // The wallet was found by the address recorded in its file, the signature
  // proves the key stored there; they differ only for a hand-edited file.
  const Result<bool> verified =
      crypto::VerifySignature(options.address, options.message, *signature);
  if (!verified) return Wrap("failed to verify signature", verified.error());
  io.out << (*verified ? "\n✅ Signature verified successfully\n"
                       : "\n⚠️  Signature verification failed\n");
  return {};
}

}  // namespace korvane::cmd
