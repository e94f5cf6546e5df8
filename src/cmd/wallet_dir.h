#pragma once

#include <string>

// Where the wallet files live, from the environment: the one place that
// decides it. The handlers get the result through their Io.
namespace korvane::cmd {

// "." when the home directory (platform::HomeDir) is unset or empty,
// whatever else is set; otherwise APPDATA joined with "korvane" when APPDATA
// is set and not empty, else the home directory joined with ".config" and
// "korvane". Joined and cleaned with the platform's separator.
[[nodiscard]] std::string GetConfigDir();

// The configuration directory joined with "wallets".
[[nodiscard]] std::string GetWalletDir();

}  // namespace korvane::cmd
