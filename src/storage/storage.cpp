#include "storage/storage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/ascii.h"
#include "base/quote.h"
#include "crypto/crypto.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/home.h"
#include "platform/sys_error.h"
#include "storage/crypto.h"
#include "storage/wallet_file.h"

namespace korvane::storage {
namespace {

using platform::SysError;

constexpr char kSep = platform::kPathSeparator;

bool IsSep(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Lexical clean-up of a path: repeated separators collapse, "." elements go,
// ".." removes the element before it (and vanishes at the root), a trailing
// separator is dropped; the empty path becomes ".".
std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && IsSep(path[0]);
  std::string out;
  if (rooted) out += kSep;
  size_t kept = 0;  // ".." elements at the front of a relative result stay
  size_t dotdot = 0;
  size_t i = 0;
  while (i < path.size()) {
    if (IsSep(path[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < path.size() && !IsSep(path[j])) ++j;
    const std::string_view elem = path.substr(i, j - i);
    i = j;
    if (elem == ".") continue;
    if (elem == "..") {
      if (kept > dotdot) {
        // Drop the last element and its separator.
        const size_t cut = out.find_last_of(kSep);
        if (cut == std::string::npos || (rooted && cut == 0)) {
          out.resize(rooted ? 1 : 0);
        } else {
          out.resize(cut);
        }
        --kept;
        continue;
      }
      if (rooted) continue;
      ++dotdot;
    }
    if (!out.empty() && !(rooted && out.size() == 1)) out += kSep;
    out += elem;
    ++kept;
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  std::string joined(a);
  joined += kSep;
  joined += b;
  return CleanPath(joined);
}

Result<void> CheckName(std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return Fail("invalid wallet name " + Quote(name) + ": must not contain a path separator");
  }
  return {};
}

// Byte order of the file names, that is of each wallet name followed by
// ".json". It differs from the order of the bare names where one name
// begins another: "a-b.json" sorts before "a.json", "a-b" after "a".
bool FileNameLess(std::string_view a, std::string_view b) {
  constexpr std::string_view kSuffix = ".json";
  const auto at = [&](std::string_view name, size_t i) {
    return static_cast<unsigned char>(i < name.size() ? name[i] : kSuffix[i - name.size()]);
  };
  const size_t a_size = a.size() + kSuffix.size();
  const size_t b_size = b.size() + kSuffix.size();
  for (size_t i = 0; i < std::min(a_size, b_size); ++i) {
    if (at(a, i) != at(b, i)) return at(a, i) < at(b, i);
  }
  return a_size < b_size;
}

// One wallet file of the listing.
struct WalletEntry {
  std::string name;      // the wallet name: the file name without ".json"
  bool regular = false;  // the directory entry is a regular file, not a link
};

// The wallet directory, held open through one listing so that its files are
// opened relative to it (their path is not resolved again for each) and read
// into one buffer.
class WalletDirectory {
 public:
  WalletDirectory() = default;
  WalletDirectory(const WalletDirectory&) = delete;
  WalletDirectory& operator=(const WalletDirectory&) = delete;
  ~WalletDirectory() {
    if (dir_) ::closedir(dir_);
  }

  // The wallet files, sorted by file name in byte order. A wallet
  // directory that does not exist lists nothing and is not created.
  Result<std::vector<WalletEntry>> List() {
    path_ = GetWalletDir();
    dir_ = ::opendir(path_.c_str());
    if (!dir_) {
      if (errno == ENOENT) return std::vector<WalletEntry>{};
      return Wrap("failed to read wallet directory", SysError("open", path_, errno));
    }
    std::vector<WalletEntry> entries;
    for (;;) {
      // readdir reports failure only through errno, which the checks below
      // may set for entries of their own.
      errno = 0;
      const dirent* e = ::readdir(dir_);
      if (!e) break;
      const std::string_view entry(e->d_name);
      if (entry.size() < 5 || !entry.ends_with(".json")) continue;
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        // A link to a directory is no more a wallet file than the directory.
        struct stat target {};
        is_dir = ::fstatat(dirfd(dir_), e->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
      }
      if (is_dir) continue;
      entries.push_back({std::string(entry.substr(0, entry.size() - 5)), e->d_type == DT_REG});
    }
    if (errno != 0) {
      return Wrap("failed to read wallet directory", SysError("readdirent", path_, errno));
    }
    std::sort(entries.begin(), entries.end(), [](const WalletEntry& a, const WalletEntry& b) {
      return FileNameLess(a.name, b.name);
    });
    short_read_is_end_ = platform::ShortReadIsEnd(dirfd(dir_));
    return entries;
  }

  // The whole content of a listed file; the view holds until the next Read.
  // Errors are those of reading the file by its full path.
  Result<std::string_view> Read(const WalletEntry& entry) {
    file_ = entry.name;
    file_ += ".json";
    if (buffer_.empty()) buffer_.resize(kBufferSize);
    // A link may lead to another file system: its reads are confirmed.
    return platform::ReadRegularFileAt(dirfd(dir_), file_, JoinPath(path_, file_),
                                       short_read_is_end_ && entry.regular, buffer_);
  }

 private:
  // Far above any wallet file the program writes, so that each takes one read.
  static constexpr size_t kBufferSize = 16384;

  std::string path_;
  DIR* dir_ = nullptr;
  bool short_read_is_end_ = false;
  std::string buffer_;
  std::string file_;
};

enum class SaveMode { kReplace, kExclusive };

Result<void> Save(const wallet::Wallet& w, std::string_view password, SaveMode mode) {
  if (auto r = CheckName(w.Name); !r) return r;
  const std::string dir = GetWalletDir();
  if (auto r = platform::MakeDirs(dir, 0700); !r) {
    return Wrap("failed to create wallet directory", r.error());
  }
  const std::string path = GetWalletPath(w.Name);
  const auto exists_error = [&] { return Fail("wallet '" + w.Name + "' already exists"); };
  if (mode == SaveMode::kExclusive) {
    // Spares the key derivations when the outcome is already known; the
    // exclusive move into place below still decides.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return exists_error();
  }

  StoredWallet stored;
  auto key = Encrypt(crypto::PrivateKeyToHex(w.PrivateKey), password);
  if (!key) return Wrap("failed to encrypt private key", key.error());
  stored.Name = w.Name;
  stored.Address = eth::AddressText(w.Address);
  stored.EncryptedKey = std::move(*key);
  stored.IsHD = w.IsHD;
  stored.Path = w.Path;
  stored.CreatedAt = w.CreatedAt;
  if (!w.Mnemonic.empty()) {
    auto mnemonic = Encrypt(w.Mnemonic, password);
    if (!mnemonic) return Wrap("failed to encrypt mnemonic", mnemonic.error());
    stored.Mnemonic = std::move(*mnemonic);
  }
  auto bytes = SerializeWallet(stored);
  if (!bytes) return Wrap("failed to serialize wallet", bytes.error());

  std::string file_name = w.Name;
  file_name += ".json";
  const auto write_mode =
      mode == SaveMode::kExclusive ? platform::WriteMode::kCreate : platform::WriteMode::kReplace;
  if (auto r = platform::WriteFileDurably(dir, file_name, *bytes, write_mode); !r) {
    if (r.error().kind == ErrorKind::kAlreadyExists) return exists_error();
    return Wrap("failed to write wallet file", r.error());
  }
  return {};
}

// Steps 1 and 2 of loading a wallet: the name checked, the file read.
Result<std::string> ReadWalletFile(std::string_view name) {
  if (auto r = CheckName(name); !r) return std::unexpected(r.error());
  auto bytes = platform::ReadRegularFile(GetWalletPath(name));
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

std::string GetConfigDir() {
  const std::string home = platform::HomeDir();
  if (home.empty()) return ".";
  if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata) {
    return JoinPath(appdata, "korvane");
  }
  return JoinPath(JoinPath(home, ".config"), "korvane");
}

std::string GetWalletDir() { return JoinPath(GetConfigDir(), "wallets"); }

std::string GetWalletPath(std::string_view name) {
  std::string file(name);
  file += ".json";
  return JoinPath(GetWalletDir(), file);
}

Result<bool> WalletExists(std::string_view name) {
  if (auto r = CheckName(name); !r) return std::unexpected(r.error());
  const std::string path = GetWalletPath(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  // Only absence means "no"; a wallet directory that is not a directory, or
  // one that cannot be searched, is an error the caller must see.
  if (errno == ENOENT) return false;
  return std::unexpected(SysError("stat", path, errno));
}

Result<void> SaveWallet(const wallet::Wallet& wallet, std::string_view password) {
  return Save(wallet, password, SaveMode::kReplace);
}

Result<void> SaveNewWallet(const wallet::Wallet& wallet, std::string_view password) {
  return Save(wallet, password, SaveMode::kExclusive);
}

Result<wallet::Wallet> LoadWallet(std::string_view name, std::string_view password) {
  auto bytes = ReadWalletFile(name);
  if (!bytes) return std::unexpected(bytes.error());
  auto stored = ParseWallet(*bytes);
  if (!stored) return Wrap("failed to parse wallet file", stored.error());
  auto key_text = Decrypt(stored->EncryptedKey, password);
  if (!key_text) return Wrap("failed to decrypt private key (wrong password?)", key_text.error());
  auto key = crypto::HexToPrivateKey(*key_text);
  if (!key) return Wrap("failed to parse private key", key.error());
  wallet::Wallet w;
  w.Name = std::move(stored->Name);
  w.Address = eth::ParseAddress(stored->Address);
  w.PrivateKey = *key;
  w.IsHD = stored->IsHD;
  w.Path = std::move(stored->Path);
  w.CreatedAt = stored->CreatedAt;
  if (!stored->Mnemonic.empty()) {
    auto mnemonic = Decrypt(stored->Mnemonic, password);
    if (!mnemonic) return Wrap("failed to decrypt mnemonic", mnemonic.error());
    w.Mnemonic = std::move(*mnemonic);
  }
  return w;
}

Result<wallet::WalletMeta> LoadWalletMeta(std::string_view name) {
  auto bytes = ReadWalletFile(name);
  if (!bytes) return std::unexpected(bytes.error());
  return MetaFromFile(*bytes);
}

Result<std::vector<std::string>> ListWallets() {
  WalletDirectory dir;
  auto entries = dir.List();
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (WalletEntry& e : *entries) names.push_back(std::move(e.name));
  return names;
}

Result<void> ListWalletMetas(
    const std::function<void(size_t count)>& listed,
    const std::function<void(const std::string& name, const Result<wallet::WalletMeta>& meta)>&
        visit) {
  WalletDirectory dir;
  auto entries = dir.List();
  if (!entries) return std::unexpected(entries.error());
  listed(entries->size());
  Result<wallet::WalletMeta> meta;
  for (const WalletEntry& e : *entries) {
    if (auto r = CheckName(e.name); !r) {
      // A listed name can still hold a backslash, which LoadWalletMeta refuses.
      meta = std::unexpected(r.error());
    } else if (auto bytes = dir.Read(e); !bytes) {
      meta = Wrap("failed to read wallet file", bytes.error());
    } else {
      meta = MetaFromFile(*bytes);
    }
    visit(e.name, meta);
  }
  return {};
}

Result<std::string> FindWalletByAddress(std::string_view address) {
  WalletDirectory dir;
  auto entries = dir.List();
  if (!entries) return std::unexpected(entries.error());
  const std::string wanted = AsciiLowered(address);
  // The lower-cased checksummed text is "0x" and 40 lower-case digits: nothing
  // of another length can match, and no file needs to be read for it.
  if (wanted.size() != 42) return std::string();
  for (WalletEntry& e : *entries) {
    // Skipped like every wallet whose summary cannot be loaded: a name with
    // a backslash is listed but refused by the loader.
    if (!CheckName(e.name)) continue;
    auto bytes = dir.Read(e);
    if (!bytes) continue;
    auto stored = ParseWalletPublicFields(*bytes);
    if (!stored) continue;
    if (eth::AddressLowerHex(eth::ParseAddress(stored->Address)) == wanted)
      return std::move(e.name);
  }
  return std::string();
}

Result<void> DeleteWallet(std::string_view name) {
  if (auto r = CheckName(name); !r) return r;
  const std::string path = GetWalletPath(name);
  if (::unlink(path.c_str()) == 0) return {};
  int err = errno;
  // An empty directory in the wallet file's place is removed like a file.
  if (::rmdir(path.c_str()) == 0) return {};
  if (errno != ENOTDIR) err = errno;
  return Wrap("failed to delete wallet", SysError("remove", path, err));
}

}  // namespace korvane::storage
