#pragma once

#include <string>

#include "base/error.h"

namespace korvane::cmd {

// The wallet that export and delete act on: --name when given, otherwise the
// wallet in `wallet_dir` whose address is --address ("--name or --address required",
// "failed to find wallet: %w", "no wallet found with address: %s").
[[nodiscard]] Result<std::string> SelectWalletName(const std::string& wallet_dir,
                                                   const std::string& name,
                                                   const std::string& address);

}  // namespace korvane::cmd
