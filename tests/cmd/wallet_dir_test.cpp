// The rule that places the wallet directory, read from the environment as
// the program reads it.
#include "cmd/wallet_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "storage/storage.h"
#include "support/scoped_env.h"

namespace korvane::cmd {
namespace {

TEST(Locations, ConfigurationDirectoryRule) {
  struct Case {
    std::optional<std::string> home, appdata;
    std::string config, wallet_dir, path;
  } cases[] = {
      {std::nullopt, "/data", ".", "wallets", "wallets/w.json"},
      {"", "/data", ".", "wallets", "wallets/w.json"},
      {"/home/u", std::nullopt, "/home/u/.config/korvane", "/home/u/.config/korvane/wallets",
       "/home/u/.config/korvane/wallets/w.json"},
      {"/home/u", "", "/home/u/.config/korvane", "/home/u/.config/korvane/wallets",
       "/home/u/.config/korvane/wallets/w.json"},
      {"/home/u", "/data/roaming", "/data/roaming/korvane", "/data/roaming/korvane/wallets",
       "/data/roaming/korvane/wallets/w.json"},
      // Lexical cleaning of what the environment holds.
      {"//home//u/./x/../", std::nullopt, "/home/u/.config/korvane",
       "/home/u/.config/korvane/wallets", "/home/u/.config/korvane/wallets/w.json"},
      {"/", std::nullopt, "/.config/korvane", "/.config/korvane/wallets",
       "/.config/korvane/wallets/w.json"},
      {"/h", "rel/./app/", "rel/app/korvane", "rel/app/korvane/wallets",
       "rel/app/korvane/wallets/w.json"},
      {"/h", "../up/..//../x", "../../x/korvane", "../../x/korvane/wallets",
       "../../x/korvane/wallets/w.json"},
      {"/h", "/..", "/korvane", "/korvane/wallets", "/korvane/wallets/w.json"},
  };
  for (const auto& c : cases) {
    // USERPROFILE is the home directory on Windows only.
    test::ScopedEnv env({{"HOME", c.home}, {"APPDATA", c.appdata}, {"USERPROFILE", "/p"}});
    EXPECT_EQ(GetConfigDir(), c.config) << c.home.value_or("<unset>");
    EXPECT_EQ(GetWalletDir(), c.wallet_dir);
    EXPECT_EQ(storage::GetWalletPath(GetWalletDir(), "w"), c.path);
  }
  test::ScopedEnv env({{"HOME", "/h"}, {"APPDATA", std::nullopt}});
  EXPECT_EQ(storage::GetWalletPath(GetWalletDir(), ""), "/h/.config/korvane/wallets/.json");
  EXPECT_EQ(storage::GetWalletPath(GetWalletDir(), ".."), "/h/.config/korvane/wallets/...json");
}

}  // namespace
}  // namespace korvane::cmd
