#include <ostream>
#include <string>

#include "base/timestamp.h"
#include "cmd/handlers.h"
#include "cmd/tab_writer.h"
#include "storage/storage.h"
#include "wallet/wallet.h"

namespace korvane::cmd {

Result<void> RunList(const ListOptions& /*options*/, Io& io) {
  TabWriter table;
  size_t count = 0;
  std::string row;
  const auto listed = [&](size_t n) {
    count = n;
    if (count == 0) return;
    io.out << "\n📁 Found " << count << " wallet(s):\n\n";
    table.Write("NAME\tADDRESS\tTYPE\tCREATED\n");
    table.Write("----\t-------\t----\t-------\n");
  };
  const auto visit = [&](const std::string& name, const Result<wallet::WalletMeta>& meta) {
    row.clear();
    if (!meta) {
      // One unreadable file must not hide the others; its cause stays out of
      // the table.
      row += name;
      row += "\tERROR\tERROR\tERROR\n";
    } else {
      // The date as written in the file, in the offset stored with it.
      const Timestamp& t = meta->CreatedAt;
      row += meta->Name;
      row += '\t';
      row += eth::AddressText(meta->Address);
      row += meta->IsHD ? "\tHD\t" : "\tSimple\t";
      AppendDate(row, t);
      row += '\n';
    }
    table.Write(row);
  };
  if (auto r = storage::ListWalletMetas(io.wallet_dir, listed, visit); !r) {
    return Wrap("failed to list wallets", r.error());
  }
  if (count == 0) {
    io.out << "No wallets found.\n"
           << "\nCreate a wallet with:\n"
           << "  korvane create --name mywallet --hd\n";
    return {};
  }
  table.Flush(io.out);
  // A table that could not be written is not a failure of the listing.
  io.out.clear();

  io.out << "\n💡 Use 'korvane export --name <name>' to view details\n";
  return {};
}

}  // namespace korvane::cmd
