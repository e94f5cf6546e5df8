// The rule that places the wallet directory, read from the environment as
// the program reads it.
#include "cmd/wallet_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "storage/storage.h"
#ifdef _WIN32
#include "platform/windows_text.h"
#endif

namespace korvane::cmd {
namespace {

// Sets or unsets one environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
#ifdef _WIN32
    // The program reads the wide environment; an empty value unsets there.
    if (const wchar_t* old = _wgetenv(platform::Utf8ToWide(name).c_str())) {
      old_ = platform::WideToUtf8(old);
    }
#else
    if (const char* old = std::getenv(name)) old_ = old;
#endif
    Set(value);
  }
  ~EnvVar() { Set(old_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  void Set(const std::optional<std::string>& v) {
#ifdef _WIN32
    _wputenv_s(platform::Utf8ToWide(name_).c_str(), platform::Utf8ToWide(v.value_or("")).c_str());
#else
    if (v)
      setenv(name_, v->c_str(), 1);
    else
      unsetenv(name_);
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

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
    EnvVar home("HOME", c.home), appdata("APPDATA", c.appdata), profile("USERPROFILE", "/p");
    EXPECT_EQ(GetConfigDir(), c.config) << c.home.value_or("<unset>");
    EXPECT_EQ(GetWalletDir(), c.wallet_dir);
    EXPECT_EQ(storage::GetWalletPath(GetWalletDir(), "w"), c.path);
  }
  EnvVar home("HOME", "/h"), appdata("APPDATA", std::nullopt);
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
    EnvVar profile("USERPROFILE", c.profile), appdata("APPDATA", c.appdata);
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
