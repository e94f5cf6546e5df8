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

#ifndef _WIN32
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
#else
// The same rule with Windows' paths: a share, a device path or an
// extended-length path keeps its volume name (\\server\share, \\?\C:, as
// Windows' own path functions keep it), and cleaning applies after it.
TEST(Locations, ConfigurationDirectoryRuleKeepsVolumes) {
  struct Case {
    std::optional<std::string> profile, appdata;
    std::string config;
  } cases[] = {
      {std::nullopt, "C:\\Data", "."},
      {"C:\\Users\\me", std::nullopt, "C:\\Users\\me\\.config\\korvane"},
      {"C:\\Users\\me", "C:\\Users\\me\\AppData\\Roaming",
       "C:\\Users\\me\\AppData\\Roaming\\korvane"},
      {"C:/Users//me/./x/../", std::nullopt, "C:\\Users\\me\\.config\\korvane"},
      {"C:\\", std::nullopt, "C:\\.config\\korvane"},
      {"C:\\h", "D:rel\\app", "D:rel\\app\\korvane"},
      {"C:\\h", "rel/./app/", "rel\\app\\korvane"},
      // A share: a redirected profile or folder on a server.
      {"\\\\server\\share\\me", std::nullopt, "\\\\server\\share\\me\\.config\\korvane"},
      {"C:\\h", "\\\\server\\share\\AppData", "\\\\server\\share\\AppData\\korvane"},
      {"C:\\h", "//server/share/AppData/", "\\\\server\\share\\AppData\\korvane"},
      {"C:\\h", "\\\\server\\share", "\\\\server\\share\\korvane"},
      {"C:\\h", "\\\\server\\share\\..\\..\\x", "\\\\server\\share\\x\\korvane"},
      {"C:\\h", "\\\\server\\share\\\\App\\\\Data", "\\\\server\\share\\App\\Data\\korvane"},
      // Extended-length and device paths.
      {"\\\\?\\C:\\Users\\me", std::nullopt, "\\\\?\\C:\\Users\\me\\.config\\korvane"},
      {"\\\\?\\C:\\Users\\me", "", "\\\\?\\C:\\Users\\me\\.config\\korvane"},
      {"C:\\h", "\\\\?\\C:\\a\\\\b\\.\\c\\..\\", "\\\\?\\C:\\a\\b\\korvane"},
      {"C:\\h", "\\\\?\\C:\\..", "\\\\?\\C:\\korvane"},
      {"C:\\h", "\\\\?\\UNC\\server\\share\\AppData",
       "\\\\?\\UNC\\server\\share\\AppData\\korvane"},
      {"C:\\h", "\\\\?\\UNC\\server\\share\\..", "\\\\?\\UNC\\server\\share\\korvane"},
      {"C:\\h", "\\\\.\\C:\\Users\\me", "\\\\.\\C:\\Users\\me\\korvane"},
      // Three separators are no share: they collapse like any others.
      {"C:\\h", "\\\\\\server\\share", "\\server\\share\\korvane"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env({{"USERPROFILE", c.profile}, {"APPDATA", c.appdata}});
    const std::string wallet_dir = c.config == "." ? "wallets" : c.config + "\\wallets";
    EXPECT_EQ(GetConfigDir(), c.config)
        << c.profile.value_or("<unset>") << " " << c.appdata.value_or("<unset>");
    EXPECT_EQ(GetWalletDir(), wallet_dir);
    EXPECT_EQ(storage::GetWalletPath(GetWalletDir(), "w"), wallet_dir + "\\w.json");
  }
}
#endif

}  // namespace
}  // namespace korvane::cmd
