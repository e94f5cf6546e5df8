#include "cmd/root.h"

#include <utility>

#include "rpc/url.h"

namespace korvane::cmd {
namespace {

using cli::AddFlag;
using cli::AddSecret;
using cli::AddText;
using cli::AddUint;
using cli::Command;

constexpr bool kRequired = true;
// A secret option whose whole value is the secret.
constexpr cli::SecretPart kWholeValue = nullptr;

// A command whose handler is called with its options' record.
template <typename Options>
Command& AddCommand(Command& root, std::string name, std::string summary, std::string description,
                    const Options& options,
                    const std::function<Result<void>(const Options&, Io&)>& handler, Io& io) {
  auto command = std::make_unique<Command>();
  command->name = std::move(name);
  command->summary = std::move(summary);
  command->description = std::move(description);
  command->run = [&options, &handler, &io](const cli::Context&) { return handler(options, io); };
  return cli::AddChild(root, std::move(command));
}

}  // namespace

std::unique_ptr<Command> BuildRootCommand(OptionStore& store, const Handlers& handlers, Io& io) {
  auto root = std::make_unique<Command>();
  root->name = "korvane";
  root->summary = "Ethereum wallet management tool";
  root->description =
      "korvane is a comprehensive Ethereum wallet management tool\n"
      "that provides wallet creation, key management, transaction signing,\n"
      "and secure storage for the teluna agent system.";

  Command& create = AddCommand(*root, "create", "Create a new wallet",
                               "Create a new Ethereum wallet. Can create simple wallets or HD "
                               "wallets with mnemonic recovery phrases.",
                               store.create, handlers.create, io);
  AddText(create, "name", 'n', &store.create.name, "Wallet name (required)", kRequired);
  AddFlag(create, "hd", 0, &store.create.hd, "Create HD wallet with mnemonic");
  AddSecret(create, "password", 'p', &store.create.password, "Password for wallet encryption");

  Command& import =
      AddCommand(*root, "import", "Import an existing wallet",
                 "Import a wallet from private key, mnemonic phrase, or keystore file.",
                 store.import, handlers.import, io);
  AddText(import, "name", 'n', &store.import.name, "Wallet name (required)", kRequired);
  AddSecret(import, "key", 'k', &store.import.key, "Private key to import (hex string)");
  AddSecret(import, "mnemonic", 'm', &store.import.mnemonic,
            "Mnemonic phrase to import (12/24 words)");
  AddText(import, "keystore", 0, &store.import.keystore, "Path to keystore file");
  AddSecret(import, "password", 'p', &store.import.password, "Password for new wallet encryption");
  AddSecret(import, "keystore-password", 0, &store.import.keystore_password,
            "Password for keystore file (if different)");

  AddCommand(*root, "list", "List all wallets",
             "Display a list of all stored wallets with their addresses and types.", store.list,
             handlers.list, io);

  Command& sign = AddCommand(*root, "sign", "Sign a message",
                             "Sign a message using the private key of the specified wallet.",
                             store.sign, handlers.sign, io);
  AddText(sign, "address", 'a', &store.sign.address, "Wallet address (required)", kRequired);
  AddText(sign, "message", 'm', &store.sign.message, "Message to sign (required)", kRequired);
  AddSecret(sign, "password", 'p', &store.sign.password, "Wallet password");

  Command& send =
      AddCommand(*root, "send", "Send ETH transaction",
                 "Create and send an Ethereum transaction. Requires wallet password to sign.",
                 store.send, handlers.send, io);
  // --from, --to and --amount say "(required)" but the handler checks them.
  AddText(send, "from", 0, &store.send.from, "Sender address (required)");
  AddText(send, "to", 0, &store.send.to, "Recipient address (required)");
  AddText(send, "amount", 0, &store.send.amount, "Amount in wei (required)");
  AddText(send, "data", 0, &store.send.data, "Transaction data (hex)");
  AddUint(send, "gas-limit", 0, &store.send.gas_limit, "Gas limit");
  AddText(send, "gas-price", 0, &store.send.gas_price, "Gas price in wei (auto if not set)");
  AddUint(send, "nonce", 0, &store.send.nonce, "Nonce (auto if not set)");
  AddSecret(send, "rpc", 0, &store.send.rpc, "RPC endpoint", rpc::UrlPassword, false,
            DefaultRpcUrl());
  AddSecret(send, "password", 'p', &store.send.password, "Wallet password");
  AddFlag(send, "dry-run", 0, &store.send.dry_run, "Create but don't send transaction");

  Command& balance = AddCommand(*root, "balance", "Check ETH balance",
                                "Check the ETH balance of an address on the specified network.",
                                store.balance, handlers.balance, io);
  AddText(balance, "address", 'a', &store.balance.address, "Address to check (required)",
          kRequired);
  AddSecret(balance, "rpc", 0, &store.balance.rpc, "RPC endpoint", rpc::UrlPassword, false,
            DefaultRpcUrl());

  Command& export_ = AddCommand(*root, "export", "Export wallet data",
                                "Export private key or mnemonic from a wallet. Use with caution!",
                                store.export_, handlers.export_, io);
  AddText(export_, "name", 'n', &store.export_.name, "Wallet name");
  AddText(export_, "address", 'a', &store.export_.address, "Wallet address");
  AddSecret(export_, "password", 'p', &store.export_.password, "Wallet password");
  AddFlag(export_, "private-key", 0, &store.export_.private_key, "Export private key");
  AddFlag(export_, "mnemonic", 0, &store.export_.mnemonic, "Export mnemonic (HD wallets only)");

  Command& delete_ = AddCommand(*root, "delete", "Delete a wallet",
                                "Delete a wallet from storage. This action cannot be undone!",
                                store.delete_, handlers.delete_, io);
  AddText(delete_, "name", 'n', &store.delete_.name, "Wallet name");
  AddText(delete_, "address", 'a', &store.delete_.address, "Wallet address");
  AddFlag(delete_, "force", 0, &store.delete_.force, "Skip confirmation prompt");

  Command& recover = AddCommand(*root, "recover", "Recover wallet from mnemonic",
                                "Recover a wallet using a mnemonic phrase (BIP39). This creates a "
                                "new wallet file from existing words.",
                                store.recover, handlers.recover, io);
  AddSecret(recover, "mnemonic", 'm', &store.recover.mnemonic, "Mnemonic phrase (required)",
            kWholeValue, kRequired);
  AddText(recover, "name", 'n', &store.recover.name, "New wallet name (required)", kRequired);
  AddSecret(recover, "password", 'p', &store.recover.password, "Password for wallet encryption");
  AddText(recover, "path", 0, &store.recover.path, "Derivation path (default: Ethereum)");

  return root;
}

}  // namespace korvane::cmd
