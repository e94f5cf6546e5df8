#pragma once

#include <istream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "cmd/handlers.h"
#include "cmd/wallet_dir.h"
#include "support/process.h"
#include "support/scoped_env.h"

namespace korvane::test {

// A throw-away home directory with an empty wallet store. While it lives,
// HOME points at it in this process too (APPDATA and USERPROFILE unset), so
// handlers run in-process see the same store as the binary run by Run().
class WalletHome {
 public:
  WalletHome();
  ~WalletHome();
  WalletHome(const WalletHome&) = delete;
  WalletHome& operator=(const WalletHome&) = delete;

  [[nodiscard]] const std::string& path() const { return dir_.path(); }
  [[nodiscard]] std::string WalletDir() const;
  [[nodiscard]] std::string WalletFile(const std::string& name) const;
  // File names in the wallet directory, sorted; empty when it does not exist.
  [[nodiscard]] std::vector<std::string> Files() const;

  // Runs the built binary with this home.
  [[nodiscard]] ProcessResult Run(const std::vector<std::string>& args,
                                  const std::string& input = "") const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// What a handler run in-process wrote and returned.
struct HandlerRun {
  std::string out;
  Result<void> result;
  std::string unread_input;  // what the handler left on its input stream
};

template <typename Options>
[[nodiscard]] HandlerRun RunHandler(Result<void> (*handler)(const Options&, cmd::Io&),
                                    const Options& options, const std::string& input = "") {
  std::ostringstream out;
  std::istringstream in(input);
  // The wallet directory as the program resolves it.
  cmd::Io io{out, in, cmd::GetWalletDir()};
  HandlerRun run{"", handler(options, io), ""};
  run.out = out.str();
  in.clear();
  std::ostringstream rest;
  rest << in.rdbuf();
  run.unread_input = rest.str();
  return run;
}

// The sealed fields of a wallet file opened by an independent implementation
// (node:crypto): {"encrypted_key": text, "mnemonic": text or null}.
[[nodiscard]] nlohmann::json OpenSealedFields(const std::string& wallet_file,
                                              const std::string& password);

// Whether standard error of a failed run opens and ends with "Error: <message>"
// (the usage block between the two lines is the command-line layer's).
[[nodiscard]] bool ErrorMentionedTwice(const std::string& err, const std::string& message);

}  // namespace korvane::test
