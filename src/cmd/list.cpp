#include <fmt/format.h>

#include <ostream>

#include "cmd/handlers.h"
#include "cmd/tab_writer.h"
#include "storage/storage.h"
#include "wallet/wallet.h"

namespace korvane::cmd {

Result<void> RunList(const ListOptions& /*options*/, Io& io) {
  const Result<std::vector<std::string>> names = storage::ListWallets();
  if (!names) return Wrap("failed to list wallets", names.error());
  if (names->empty()) {
    io.out << "No wallets found.\n"
           << "\nCreate a wallet with:\n"
           << "  korvane create --name mywallet --hd\n";
    return {};
  }

  io.out << "\n📁 Found " << names->size() << " wallet(s):\n\n";
  TabWriter table;
  table.Write("NAME\tADDRESS\tTYPE\tCREATED\n");
  table.Write("----\t-------\t----\t-------\n");
  for (const std::string& name : *names) {
    const Result<wallet::WalletMeta> meta = storage::LoadWalletMeta(name);
    if (!meta) {
      // One unreadable file must not hide the others; its cause stays out of
      // the table.
      table.Write(name + "\tERROR\tERROR\tERROR\n");
      continue;
    }
    // The date as written in the file, in the offset stored with it.
    const Timestamp& t = meta->CreatedAt;
    table.Write(fmt::format("{}\t{}\t{}\t{:04d}-{:02d}-{:02d}\n", meta->Name,
                            eth::AddressText(meta->Address), meta->IsHD ? "HD" : "Simple", t.year,
                            t.month, t.day));
  }
  table.Flush(io.out);
  // A table that could not be written is not a failure of the listing.
  io.out.clear();

  io.out << "\n💡 Use 'korvane export --name <name>' to view details\n";
  return {};
}

}  // namespace korvane::cmd
