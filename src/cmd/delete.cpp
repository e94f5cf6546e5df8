#include <istream>
#include <ostream>

#include "cmd/handlers.h"
#include "cmd/select_wallet.h"
#include "cmd/words.h"
#include "storage/storage.h"

namespace korvane::cmd {
namespace {

// One line up to and including the first line feed, read a character at a
// time so that nothing after the line feed is consumed: the rest of the
// input belongs to whoever reads it next.
Result<std::string> ReadLine(std::istream& in) {
  std::string line;
  char c = 0;
  while (in.get(c)) {
    line.push_back(c);
    if (c == '\n') return line;
  }
  if (in.eof()) return Fail("EOF");
  return Fail("read error");
}

}  // namespace

Result<void> RunDelete(const DeleteOptions& options, Io& io) {
  const Result<std::string> selected = SelectWalletName(options.name, options.address);
  if (!selected) return std::unexpected(selected.error());
  const std::string& name = *selected;
  const Result<bool> exists = storage::WalletExists(name);
  if (!exists) return Wrap("failed to check wallet existence", exists.error());
  if (!*exists) return Fail("wallet '" + name + "' does not exist");

  if (!options.force) {
    io.out << "\n⚠️  WARNING: This will permanently delete wallet '" << name << "'\n"
           << "This action CANNOT be undone!\n"
           << "\nAre you sure? Type 'DELETE' to confirm: " << std::flush;
    const Result<std::string> answer = ReadLine(io.in);
    if (!answer) return Wrap("failed to read input", answer.error());
    if (TrimSpace(*answer) != "DELETE") {
      io.out << "\n❌ Deletion cancelled\n";
      return {};
    }
  }

  if (Result<void> deleted = storage::DeleteWallet(name); !deleted) {
    return Wrap("failed to delete wallet", deleted.error());
  }
  io.out << "\n🗑️  Wallet '" << name << "' has been deleted\n"
         << "⚠️  If you haven't backed up the private key or mnemonic, this wallet is lost "
            "forever!\n";
  return {};
}

}  // namespace korvane::cmd
