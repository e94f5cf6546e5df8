#include "cmd/select_wallet.h"

#include "storage/storage.h"

namespace korvane::cmd {

Result<std::string> SelectWalletName(const std::string& wallet_dir, const std::string& name,
                                     const std::string& address) {
  if (!name.empty()) return name;
  if (address.empty()) return Fail("--name or --address required");
  Result<std::string> found = storage::FindWalletByAddress(wallet_dir, address);
  if (!found) return Wrap("failed to find wallet", found.error());
  if (found->empty()) return Fail("no wallet found with address: " + address);
  return found;
}

}  // namespace korvane::cmd
