#include "cmd/wallet_dir.h"

#include "platform/home.h"
#include "platform/path.h"

namespace korvane::cmd {

std::string GetConfigDir() {
  const std::string home = platform::HomeDir();
  if (home.empty()) return ".";
  if (const std::string appdata = platform::AppDataDir(); !appdata.empty()) {
    return platform::JoinPath(appdata, "korvane");
  }
  return platform::JoinPath(platform::JoinPath(home, ".config"), "korvane");
}

std::string GetWalletDir() { return platform::JoinPath(GetConfigDir(), "wallets"); }

}  // namespace korvane::cmd
