#include "storage/storage.h"

#include <optional>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/quote.h"
#include "crypto/crypto.h"
#include "eth/address.h"
#include "platform/directory.h"
#include "platform/file_name.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/path.h"
#include "storage/crypto.h"
#include "storage/wallet_file.h"

namespace korvane::storage {
namespace {

using platform::JoinPath;

constexpr std::string_view kSuffix = ".json";

// A name is one file name in the wallet directory, and one this system can
// hold: refused before anything touches the file system (Windows would take
// "CON.json" for the console, or "a:b.json" for a stream of "a").
Result<void> CheckName(std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return Fail("invalid wallet name " + Quote(name) + ": must not contain a path separator");
  }
  std::string file_name(name);
  file_name += kSuffix;
  return platform::CheckFileName(file_name);
}

// One wallet file of the listing.
struct WalletEntry {
  std::string name;  // the wallet name: the file name without ".json"
  platform::DirEntry file;
};

// The wallet directory, held open through one listing so that its files are
// read relative to it into one buffer.
class WalletDirectory {
 public:
  // The wallet files, sorted by file name in byte order (which differs from
  // the order of the bare names where one name begins another: "a-b.json"
  // sorts before "a.json", "a-b" after "a"). A wallet directory that does
  // not exist lists nothing and is not created.
  Result<std::vector<WalletEntry>> List(const std::string& wallet_dir) {
    auto opened = platform::Directory::Open(wallet_dir);
    if (!opened) {
      if (opened.error().kind == ErrorKind::kNotFound) return std::vector<WalletEntry>{};
      return Wrap("failed to read wallet directory", opened.error());
    }
    dir_ = std::move(*opened);
    auto files = dir_->List();
    if (!files) return Wrap("failed to read wallet directory", files.error());
    std::vector<WalletEntry> entries;
    for (platform::DirEntry& file : *files) {
      if (!file.name.ends_with(kSuffix) || file.is_directory) continue;
      std::string name = file.name.substr(0, file.name.size() - kSuffix.size());
      entries.push_back({std::move(name), std::move(file)});
    }
    return entries;
  }

  // The whole content of a listed file; the view holds until the next Read.
  // Errors are those of reading the file by its full path.
  Result<std::string_view> Read(const WalletEntry& entry) {
    if (buffer_.empty()) buffer_.resize(kBufferSize);
    return dir_->ReadFile(entry.file, buffer_);
  }

 private:
  // Far above any wallet file the program writes, so that each takes one read.
  static constexpr size_t kBufferSize = 16384;

  std::optional<platform::Directory> dir_;
  std::string buffer_;
};

enum class SaveMode { kReplace, kExclusive };

Result<void> Save(const std::string& dir, const wallet::Wallet& w, std::string_view password,
                  SaveMode mode) {
  if (auto r = CheckName(w.Name); !r) return r;
  if (auto r = platform::MakeDirs(dir, 0700); !r) {
    return Wrap("failed to create wallet directory", r.error());
  }
  const auto exists_error = [&] { return Fail("wallet '" + w.Name + "' already exists"); };
  if (mode == SaveMode::kExclusive) {
    // Spares the key derivations when the outcome is already known; the
    // exclusive move into place below still decides.
    const std::string path = GetWalletPath(dir, w.Name);
    if (platform::CheckExists(path, platform::Links::kNoFollow)) return exists_error();
  }

  StoredWallet stored;
  auto key = Encrypt(crypto::PrivateKeyToHex(w.PrivateKey).view(), password);
  if (!key) return Wrap("failed to encrypt private key", key.error());
  stored.Name = w.Name;
  stored.Address = eth::AddressText(w.Address);
  stored.EncryptedKey = std::move(*key);
  stored.IsHD = w.IsHD;
  stored.Path = w.Path;
  stored.CreatedAt = w.CreatedAt;
  if (!w.Mnemonic.empty()) {
    auto mnemonic = Encrypt(w.Mnemonic.view(), password);
    if (!mnemonic) return Wrap("failed to encrypt mnemonic", mnemonic.error());
    stored.Mnemonic = std::move(*mnemonic);
  }
  auto bytes = SerializeWallet(stored);
  if (!bytes) return Wrap("failed to serialize wallet", bytes.error());

  std::string file_name = w.Name;
  file_name += kSuffix;
  const auto write_mode =
      mode == SaveMode::kExclusive ? platform::WriteMode::kCreate : platform::WriteMode::kReplace;
  if (auto r = platform::WriteFileDurably(dir, file_name, *bytes, write_mode); !r) {
    if (r.error().kind == ErrorKind::kAlreadyExists) return exists_error();
    return Wrap("failed to write wallet file", r.error());
  }
  return {};
}

// Steps 1 and 2 of loading a wallet: the name checked, the file read.
Result<std::string> ReadWalletFile(const std::string& dir, std::string_view name) {
  if (auto r = CheckName(name); !r) return std::unexpected(r.error());
  auto bytes = platform::ReadRegularFile(GetWalletPath(dir, name));
  if (!bytes) return Wrap("failed to read wallet file", bytes.error());
  return bytes;
}

Result<wallet::WalletMeta> MetaFromFile(std::string_view bytes) {
  auto stored = ParseWalletPublicFields(bytes);
  if (!stored) return Wrap("failed to parse wallet file", stored.error());
  wallet::WalletMeta meta;
  meta.Name = std::move(stored->Name);
  meta.Address = eth::ParseAddress(stored->Address);
  meta.IsHD = stored->IsHD;
  meta.CreatedAt = stored->CreatedAt;
  return meta;
}

}  // namespace

std::string GetWalletPath(std::string_view dir, std::string_view name) {
  std::string file(name);
  file += kSuffix;
  return JoinPath(dir, file);
}

Result<bool> WalletExists(const std::string& dir, std::string_view name) {
  if (auto r = CheckName(name); !r) return std::unexpected(r.error());
  auto found = platform::CheckExists(GetWalletPath(dir, name));
  if (found) return true;
  // Only absence means "no"; a wallet directory that is not a directory, or
  // one that cannot be searched, is an error the caller must see.
  if (found.error().kind == ErrorKind::kNotFound) return false;
  return std::unexpected(found.error());
}

Result<void> SaveWallet(const std::string& dir, const wallet::Wallet& wallet,
                        std::string_view password) {
  return Save(dir, wallet, password, SaveMode::kReplace);
}

Result<void> SaveNewWallet(const std::string& dir, const wallet::Wallet& wallet,
                           std::string_view password) {
  return Save(dir, wallet, password, SaveMode::kExclusive);
}

Result<wallet::Wallet> LoadWallet(const std::string& dir, std::string_view name,
                                  std::string_view password, OpenMnemonic open_mnemonic) {
  auto bytes = ReadWalletFile(dir, name);
  if (!bytes) return std::unexpected(bytes.error());
  auto stored = ParseWallet(*bytes);
  if (!stored) return Wrap("failed to parse wallet file", stored.error());
  auto key_text = Decrypt(stored->EncryptedKey, password);
  if (!key_text) return Wrap("failed to decrypt private key (wrong password?)", key_text.error());
  auto key = crypto::HexToPrivateKey(key_text->view());
  if (!key) return Wrap("failed to parse private key", key.error());
  wallet::Wallet w;
  w.Name = std::move(stored->Name);
  w.Address = eth::ParseAddress(stored->Address);
  w.PrivateKey = std::move(*key);
  w.IsHD = stored->IsHD;
  w.Path = std::move(stored->Path);
  w.CreatedAt = stored->CreatedAt;
  if (!stored->Mnemonic.empty() && open_mnemonic == OpenMnemonic::kYes) {
    auto mnemonic = Decrypt(stored->Mnemonic, password);
    if (!mnemonic) return Wrap("failed to decrypt mnemonic", mnemonic.error());
    w.Mnemonic = std::move(*mnemonic);
  }
  return w;
}

Result<wallet::WalletMeta> LoadWalletMeta(const std::string& dir, std::string_view name) {
  auto bytes = ReadWalletFile(dir, name);
  if (!bytes) return std::unexpected(bytes.error());
  return MetaFromFile(*bytes);
}

Result<std::vector<std::string>> ListWallets(const std::string& dir) {
  WalletDirectory wallets;
  auto entries = wallets.List(dir);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (WalletEntry& e : *entries) names.push_back(std::move(e.name));
  return names;
}

Result<void> ListWalletMetas(
    const std::string& dir, const std::function<void(size_t count)>& listed,
    const std::function<void(const std::string& name, const Result<wallet::WalletMeta>& meta)>&
        visit) {
  WalletDirectory wallets;
  auto entries = wallets.List(dir);
  if (!entries) return std::unexpected(entries.error());
  listed(entries->size());
  Result<wallet::WalletMeta> meta;
  for (const WalletEntry& e : *entries) {
    if (auto r = CheckName(e.name); !r) {
      // A listed name can still hold a backslash, which LoadWalletMeta refuses.
      meta = std::unexpected(r.error());
    } else if (auto bytes = wallets.Read(e); !bytes) {
      meta = Wrap("failed to read wallet file", bytes.error());
    } else {
      meta = MetaFromFile(*bytes);
    }
    visit(e.name, meta);
  }
  return {};
}

Result<std::string> FindWalletByAddress(const std::string& dir, std::string_view address) {
  WalletDirectory wallets;
  auto entries = wallets.List(dir);
  if (!entries) return std::unexpected(entries.error());
  const std::string wanted = AsciiLowered(address);
  // The lower-cased checksummed text is "0x" and 40 lower-case digits: nothing
  // of another length can match, and no file needs to be read for it.
  if (wanted.size() != 42) return std::string();
  for (WalletEntry& e : *entries) {
    // Skipped like every wallet whose summary cannot be loaded: a name with
    // a backslash is listed but refused by the loader.
    if (!CheckName(e.name)) continue;
    auto bytes = wallets.Read(e);
    if (!bytes) continue;
    auto stored = ParseWalletPublicFields(*bytes);
    if (!stored) continue;
    if (eth::AddressLowerHex(eth::ParseAddress(stored->Address)) == wanted)
      return std::move(e.name);
  }
  return std::string();
}

Result<void> DeleteWallet(const std::string& dir, std::string_view name) {
  if (auto r = CheckName(name); !r) return r;
  // An empty directory in the wallet file's place is removed like a file.
  if (auto r = platform::Remove(GetWalletPath(dir, name)); !r) {
    return Wrap("failed to delete wallet", r.error());
  }
  return {};
}

}  // namespace korvane::storage
