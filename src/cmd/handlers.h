#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "base/error.h"
#include "platform/secret.h"

// The nine command handlers. Each takes its command's option values as a
// plain record and its context (the console streams, the wallet directory);
// it writes its report to `out` as it goes and returns the one error of the
// run, which the command-line layer reports. Handlers never write to
// standard error. Passwords, keys, mnemonics and node URLs (which may hold a
// password) are kept as platform::Secret.
namespace korvane::cmd {

struct Io {
  std::ostream& out;
  std::istream& in;
  // Resolved once from the environment by the caller (GetWalletDir); the
  // handlers and everything below them take it from here.
  std::string wallet_dir;
};

// The default `--rpc` endpoint: https://<build-time host>/v3/default.
[[nodiscard]] std::string DefaultRpcUrl();

struct CreateOptions {
  std::string name;
  bool hd = false;
  platform::Secret password;
};

struct ImportOptions {
  std::string name;
  platform::Secret key;
  platform::Secret mnemonic;
  std::string keystore;
  platform::Secret password;
  platform::Secret keystore_password;
};

struct RecoverOptions {
  platform::Secret mnemonic;
  std::string name;
  platform::Secret password;
  std::string path = "m/44'/60'/0'/0/0";
};

struct ListOptions {};

struct ExportOptions {
  std::string name;
  std::string address;
  platform::Secret password;
  bool private_key = false;
  bool mnemonic = false;
};

struct DeleteOptions {
  std::string name;
  std::string address;
  bool force = false;
};

struct SignOptions {
  std::string address;
  std::string message;
  platform::Secret password;
};

struct BalanceOptions {
  std::string address;
  platform::Secret rpc;  // the default is put in by the command line
};

struct SendOptions {
  std::string from;
  std::string to;
  std::string amount;
  std::string data;
  uint64_t gas_limit = 21000;
  std::string gas_price;
  uint64_t nonce = 0;
  platform::Secret rpc;  // the default is put in by the command line
  platform::Secret password;
  bool dry_run = false;
};

[[nodiscard]] Result<void> RunCreate(const CreateOptions& options, Io& io);
[[nodiscard]] Result<void> RunImport(const ImportOptions& options, Io& io);
[[nodiscard]] Result<void> RunRecover(const RecoverOptions& options, Io& io);
[[nodiscard]] Result<void> RunList(const ListOptions& options, Io& io);
[[nodiscard]] Result<void> RunExport(const ExportOptions& options, Io& io);
[[nodiscard]] Result<void> RunDelete(const DeleteOptions& options, Io& io);
[[nodiscard]] Result<void> RunSign(const SignOptions& options, Io& io);
[[nodiscard]] Result<void> RunBalance(const BalanceOptions& options, Io& io);
[[nodiscard]] Result<void> RunSend(const SendOptions& options, Io& io);

}  // namespace korvane::cmd
