// The rule that places the wallet directory, read from the environment as
// the program reads it.
#include "cmd/wallet_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "storage/storage.h"

namespace korvane::cmd {
namespace {

// Sets or unsets one environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~EnvVar() { Set(old_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  void Set(const std::optional<std::string>& v) {
    if (v)
      setenv(name_, v->c_str(), 1);
    else
      unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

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
    EnvVar home("HOME", c.home), appdata("APPDATA", c.appdata), profile("USERPROFILE", "/p");
    EXPECT_EQ(GetConfigDir(), c.config) << c.home.value_or("<unset>");
    EXPECT_EQ(GetWalletDir(), c.wallet_dir);
    EXPECT_EQ(storage::GetWalletPath(GetWalletDir(), "w"), c.path);
  }
  EnvVar home("HOME", "/h"), appdata("APPDATA", std::nullopt);
  EXPECT_EQ(storage::GetWalletPath(GetWalletDir(), ""), "/h/.config/korvane/wallets/.json");
  EXPECT_EQ(storage::GetWalletPath(GetWalletDir(), ".."), "/h/.config/korvane/wallets/...json");
}

}  // namespace
}  // namespace korvane::cmd
