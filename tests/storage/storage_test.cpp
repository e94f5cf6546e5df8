#include "storage/storage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crypto/crypto.h"
#include "eth/secp256k1.h"
#include "primitives/hex.h"
#include "storage/crypto.h"
#include "support/fifo_watchdog.h"
#include "support/process.h"

namespace korvane::storage {
namespace {

namespace fs = std::filesystem;

// Key 1..32 in bytes; its address and the checksummed text were computed
// independently (ethers: new Wallet("0x0102...20").address).
constexpr std::string_view kKeyHex =
    "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";

wallet::Wallet MakeWallet(std::string name, std::string mnemonic = "") {
  auto secret = primitives::FromHex(kKeyHex);
  std::array<uint8_t, 32> bytes{};
  std::copy(secret->begin(), secret->end(), bytes.begin());
  auto key = eth::KeyPairFromSecret(bytes);
  wallet::Wallet w;
  w.Name = std::move(name);
  w.Address = eth::AddressOf(key->public_key);
  w.PrivateKey = std::move(*key);
  w.CreatedAt = Timestamp{2024, 5, 17, 9, 3, 7, 120000000, 5 * 3600 + 30 * 60};
  if (!mnemonic.empty()) {
    w.Mnemonic = platform::Secret(mnemonic);
    w.IsHD = true;
    w.Path = "m/44'/60'/0'/0/0";
  }
  return w;
}

// A wallet directory of its own, two levels below a temporary directory so
// that the parents a save creates can be seen.
class StoreTest : public ::testing::Test {
 protected:
  std::string Dir() const { return root_.path() + "/.config/korvane/wallets"; }
  std::string File(const std::string& name) const { return Dir() + "/" + name + ".json"; }
  void Put(const std::string& name, const std::string& content) const {
    fs::create_directories(Dir());
    test::WriteFile(File(name), content);
  }
  // A minimal wallet file holding only an address.
  void PutAddress(const std::string& name, const std::string& address) const {
    Put(name, "{\"name\":\"" + name + "\",\"address\":\"" + address + "\"}");
  }

  test::TempDir root_;
};

std::string OpenSealed(const std::string& sealed, const std::string& password) {
  test::ProcessOptions options;
  if (const char* p = std::getenv("PATH")) options.env["PATH"] = p;
  auto run = test::RunProcess(
      "/usr/bin/env",
      {"node", std::string(KORVANE_NODE_DIR) + "/open_sealed.mjs", sealed, password}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// The value of one member in the exact layout: `"key": "value"`.
std::string MemberValue(const std::string& bytes, const std::string& key) {
  const std::string head = "  \"" + key + "\": \"";
  const size_t at = bytes.find(head);
  if (at == std::string::npos) return "";
  const size_t start = at + head.size();
  return bytes.substr(start, bytes.find('"', start) - start);
}

TEST_F(StoreTest, RefusesNamesWithSeparatorsBeforeTouchingAnything) {
  // A file a traversal would reach: next to the wallet directory.
  fs::create_directories(Dir());
  const std::string outside = root_.path() + "/.config/korvane/victim.json";
  test::WriteFile(outside, "keep");
  for (const char* name : {"../victim", "..\\victim", "a/b", "/abs", "\\"}) {
    auto exists = WalletExists(Dir(), name);
    ASSERT_FALSE(exists.has_value()) << name;
    EXPECT_NE(exists.error().message.find("path separator"), std::string::npos);
    EXPECT_FALSE(DeleteWallet(Dir(), name).has_value()) << name;
    EXPECT_FALSE(LoadWalletMeta(Dir(), name).has_value()) << name;
    EXPECT_FALSE(LoadWallet(Dir(), name, "pw").has_value()) << name;
    auto saved = SaveWallet(Dir(), MakeWallet(name), "pw");
    ASSERT_FALSE(saved.has_value()) << name;
    EXPECT_EQ(saved.error().message, exists.error().message);
  }
  EXPECT_EQ(test::ReadFile(outside), "keep");
  EXPECT_TRUE(fs::is_empty(Dir()));
  // The refusal comes before the wallet directory would be made.
  fs::remove_all(root_.path() + "/.config");
  EXPECT_FALSE(SaveNewWallet(Dir(), MakeWallet("x/y"), "pw").has_value());
  EXPECT_FALSE(fs::exists(root_.path() + "/.config"));
}

// Names Windows cannot hold are ordinary file names here; a name too long
// for the file system fails at the existence test with its reason.
TEST_F(StoreTest, OnlyTheFileSystemLimitsOtherNames) {
  for (const char* name : {"CON", "nul.backup", "COM1", "a:b", "a<b>|?*\"", "w."}) {
    auto exists = WalletExists(Dir(), name);
    ASSERT_TRUE(exists.has_value()) << exists.error().message;
    EXPECT_FALSE(*exists);
    ASSERT_TRUE(SaveNewWallet(Dir(), MakeWallet(name), "pw").has_value()) << name;
    EXPECT_TRUE(fs::is_regular_file(File(name))) << name;
    EXPECT_TRUE(WalletExists(Dir(), name).value()) << name;
  }
  const std::string longest(255 - 5, 'x');
  EXPECT_FALSE(WalletExists(Dir(), longest).value());
  const std::string too_long = longest + "x";
  auto exists = WalletExists(Dir(), too_long);
  ASSERT_FALSE(exists.has_value());
  EXPECT_EQ(exists.error().message, "stat " + File(too_long) + ": File name too long");
}

TEST_F(StoreTest, SimpleWalletFileIsExactAndOpensIndependently) {
  ASSERT_TRUE(SaveWallet(Dir(), MakeWallet("<main&co>"), "pässword ").has_value());
  const std::string bytes = test::ReadFile(File("<main&co>"));
  const std::string sealed = MemberValue(bytes, "encrypted_key");
  ASSERT_EQ(sealed.size(), 168u);
  EXPECT_TRUE(sealed.ends_with("=="));
  EXPECT_EQ(bytes,
            "{\n"
            "  \"name\": \"\\u003cmain\\u0026co\\u003e\",\n"
            "  \"address\": \"0x6370eF2f4Db3611D657b90667De398a2Cc2a370C\",\n"
            "  \"encrypted_key\": \"" +
                sealed +
                "\",\n"
                "  \"is_hd\": false,\n"
                "  \"created_at\": \"2024-05-17T09:03:07.12+05:30\"\n"
                "}");
  EXPECT_EQ(OpenSealed(sealed, "pässword "), kKeyHex);
}

// A command that will not show the words leaves them sealed: the key still
// opens, which checks the password, and a sealed mnemonic that no longer
// opens stops only the load that asks for it.
TEST_F(StoreTest, LeavesTheMnemonicSealedUnlessAsked) {
  const std::string words =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  ASSERT_TRUE(SaveWallet(Dir(), MakeWallet("hd", words), "pw").has_value());
  auto sealed = LoadWallet(Dir(), "hd", "pw", OpenMnemonic::kNo);
  ASSERT_TRUE(sealed.has_value()) << sealed.error().message;
  EXPECT_EQ(crypto::PrivateKeyToHex(sealed->PrivateKey).view(), kKeyHex);
  EXPECT_TRUE(sealed->Mnemonic.empty());
  EXPECT_TRUE(sealed->IsHD);
  auto wrong = LoadWallet(Dir(), "hd", "not pw", OpenMnemonic::kNo);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_TRUE(wrong.error().message.starts_with("failed to decrypt private key (wrong password?)"));

  // One character of the sealed mnemonic changed: its tag no longer holds.
  std::string bytes = test::ReadFile(File("hd"));
  const std::string mnemonic = MemberValue(bytes, "mnemonic");
  std::string damaged = mnemonic;
  damaged[20] = damaged[20] == 'A' ? 'B' : 'A';
  bytes.replace(bytes.find(mnemonic), mnemonic.size(), damaged);
  test::WriteFile(File("hd"), bytes);
  auto opened = LoadWallet(Dir(), "hd", "pw");
  ASSERT_FALSE(opened.has_value());
  EXPECT_TRUE(opened.error().message.starts_with("failed to decrypt mnemonic: "))
      << opened.error().message;
  EXPECT_TRUE(LoadWallet(Dir(), "hd", "pw", OpenMnemonic::kNo).has_value());
}

TEST_F(StoreTest, MnemonicWalletSealsBothFieldsSeparately) {
  const std::string words =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about";
  ASSERT_TRUE(SaveWallet(Dir(), MakeWallet("hd", words), "").has_value());
  const std::string bytes = test::ReadFile(File("hd"));
  const std::string key = MemberValue(bytes, "encrypted_key");
  const std::string mnemonic = MemberValue(bytes, "mnemonic");
  EXPECT_EQ(bytes,
            "{\n"
            "  \"name\": \"hd\",\n"
            "  \"address\": \"0x6370eF2f4Db3611D657b90667De398a2Cc2a370C\",\n"
            "  \"encrypted_key\": \"" +
                key +
                "\",\n"
                "  \"mnemonic\": \"" +
                mnemonic +
                "\",\n"
                "  \"is_hd\": true,\n"
                "  \"path\": \"m/44'/60'/0'/0/0\",\n"
                "  \"created_at\": \"2024-05-17T09:03:07.12+05:30\"\n"
                "}");
  // Own salt for each field.
  EXPECT_NE(key.substr(0, 40), mnemonic.substr(0, 40));
  EXPECT_EQ(OpenSealed(key, ""), kKeyHex);
  EXPECT_EQ(OpenSealed(mnemonic, ""), words);

  auto loaded = LoadWallet(Dir(), "hd", "");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  const wallet::Wallet expected = MakeWallet("hd", words);
  EXPECT_EQ(loaded->Name, "hd");
  EXPECT_EQ(loaded->Address, expected.Address);
  EXPECT_EQ(loaded->PrivateKey, expected.PrivateKey);
  EXPECT_FALSE(loaded->PublicKey.has_value());
  EXPECT_EQ(loaded->Mnemonic.view(), words);
  EXPECT_TRUE(loaded->IsHD);
  EXPECT_EQ(loaded->Path, "m/44'/60'/0'/0/0");
  EXPECT_EQ(loaded->CreatedAt, expected.CreatedAt);
}

TEST_F(StoreTest, CreatesPrivateDirectoriesAndFilesAndKeepsExistingModes) {
  const mode_t old_mask = umask(0);
  ASSERT_TRUE(SaveWallet(Dir(), MakeWallet("a"), "pw").has_value());
  umask(old_mask);
  for (const std::string& dir :
       {root_.path() + "/.config", root_.path() + "/.config/korvane", Dir()}) {
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all) << dir;
  }
  EXPECT_EQ(fs::status(File("a")).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  fs::permissions(File("a"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(SaveWallet(Dir(), MakeWallet("a"), "other").has_value());
  EXPECT_EQ(fs::status(File("a")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(OpenSealed(MemberValue(test::ReadFile(File("a")), "encrypted_key"), "other"), kKeyHex);
}

TEST_F(StoreTest, SaveReplacesButSaveNewNeverDoes) {
  Put("taken", "original");
  auto again = SaveNewWallet(Dir(), MakeWallet("taken"), "pw");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "wallet 'taken' already exists");
  EXPECT_EQ(test::ReadFile(File("taken")), "original");

  ASSERT_TRUE(SaveNewWallet(Dir(), MakeWallet("fresh"), "pw").has_value());
  EXPECT_TRUE(LoadWallet(Dir(), "fresh", "pw").has_value());

  ASSERT_TRUE(SaveWallet(Dir(), MakeWallet("taken"), "pw").has_value());
  auto loaded = LoadWallet(Dir(), "taken", "pw");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->Name, "taken");
}

// A file-size limit makes the write fail part-way, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

// Every name in the wallet directory, hidden ones included, sorted.
std::vector<std::string> DirEntriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(StoreTest, FailedWriteRemovesTheFileItCreated) {
  fs::create_directories(Dir());
  for (bool exclusive : {true, false}) {
    Result<void> saved;
    {
      FileSizeLimit limit(100);
      saved = exclusive ? SaveNewWallet(Dir(), MakeWallet("big"), "pw")
                        : SaveWallet(Dir(), MakeWallet("big"), "pw");
    }
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message,
              "failed to write wallet file: write " + File("big") + ": File too large");
    EXPECT_FALSE(fs::exists(File("big"))) << exclusive;
    // Nor is a temporary file left behind.
    EXPECT_TRUE(DirEntriesOf(Dir()).empty()) << exclusive;
  }

  // A replacing save that fails leaves the old file as it was.
  Put("old", "the old bytes");
  {
    FileSizeLimit limit(100);
    ASSERT_FALSE(SaveWallet(Dir(), MakeWallet("old"), "pw").has_value());
  }
  EXPECT_EQ(test::ReadFile(File("old")), "the old bytes");
  EXPECT_EQ(DirEntriesOf(Dir()), (std::vector<std::string>{"old.json"}));
}

// A save puts the complete file in place in one step: a reader never sees
// it empty or half-written, and nothing but the wallet file stays behind.
TEST_F(StoreTest, SavesLeaveOnlyTheWalletFile) {
  ASSERT_TRUE(SaveNewWallet(Dir(), MakeWallet("a", "some words"), "pw").has_value());
  ASSERT_TRUE(SaveWallet(Dir(), MakeWallet("a"), "pw2").has_value());
  ASSERT_TRUE(SaveWallet(Dir(), MakeWallet("b"), "pw").has_value());
  EXPECT_EQ(DirEntriesOf(Dir()), (std::vector<std::string>{"a.json", "b.json"}));
  auto a = LoadWallet(Dir(), "a", "pw2");
  ASSERT_TRUE(a.has_value()) << a.error().message;
  EXPECT_TRUE(a->Mnemonic.empty());

  // The replaced file is another file: a reader holding the old one open
  // keeps reading the old bytes whole.
  const auto inode = [](const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
  };
  const auto before = inode(File("b"));
  ASSERT_TRUE(SaveWallet(Dir(), MakeWallet("b"), "pw3").has_value());
  EXPECT_NE(inode(File("b")), before);
}

TEST_F(StoreTest, SaveFailures) {
  // The wallet directory's place is taken by a file.
  fs::create_directories(root_.path() + "/.config/korvane");
  test::WriteFile(Dir(), "");
  auto saved = SaveWallet(Dir(), MakeWallet("a"), "pw");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message,
            "failed to create wallet directory: mkdir " + Dir() + ": Not a directory");
  fs::remove(Dir());

  // A creation time that has no four-digit year: nothing is written.
  wallet::Wallet w = MakeWallet("future");
  w.CreatedAt.year = 10000;
  saved = SaveWallet(Dir(), w, "pw");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "failed to serialize wallet: year outside of range [0,9999]");
  EXPECT_FALSE(fs::exists(File("future")));

  // A directory in the wallet file's place.
  fs::create_directories(File("dir"));
  saved = SaveWallet(Dir(), MakeWallet("dir"), "pw");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message,
            "failed to write wallet file: rename " + File("dir") + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(File("dir")));
  EXPECT_EQ(DirEntriesOf(Dir()), (std::vector<std::string>{"dir.json"}));
}

TEST_F(StoreTest, LoadFailures) {
  auto missing = LoadWalletMeta(Dir(), "none");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message,
            "failed to read wallet file: open " + File("none") + ": No such file or directory");
  ASSERT_NE(missing.error().Cause(), nullptr);
  EXPECT_EQ(missing.error().Cause()->kind, ErrorKind::kNotFound);

  fs::create_directories(File("dir"));
  auto dir = LoadWallet(Dir(), "dir", "pw");
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().message,
            "failed to read wallet file: read " + File("dir") + ": Is a directory");

  Put("junk", "{\"name\": \"junk\"} trailing");
  auto junk = LoadWalletMeta(Dir(), "junk");
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(junk.error().message,
            "failed to parse wallet file: invalid character 't' after top-level value");

  ASSERT_TRUE(SaveWallet(Dir(), MakeWallet("w", "some words"), "right").has_value());
  auto wrong = LoadWallet(Dir(), "w", "wrong");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message,
            "failed to decrypt private key (wrong password?): decryption failed (wrong password?): "
            "cipher: message authentication failed");
  EXPECT_EQ(wrong.error().Root().message, "cipher: message authentication failed");
}

TEST_F(StoreTest, LoadUsesTheStoredRecordAsItIs) {
  auto key = Encrypt(kKeyHex, "pw");
  auto bad_key = Encrypt("not hex", "pw");
  auto bad_mnemonic = Encrypt("words", "other");
  ASSERT_TRUE(key && bad_key && bad_mnemonic);
  // An address that is not the key's, another name inside, an empty mnemonic.
  Put("file",
      "{\"name\":\"inside\",\"address\":\"0x00000000000000000000000000000000000000ff\","
      "\"encrypted_key\":\"" +
          *key +
          "\",\"mnemonic\":\"\",\"is_hd\":true,"
          "\"created_at\":\"2001-02-03T04:05:06-08:00\"}");
  auto w = LoadWallet(Dir(), "file", "pw");
  ASSERT_TRUE(w.has_value()) << w.error().message;
  EXPECT_EQ(w->Name, "inside");
  EXPECT_EQ(eth::AddressLowerHex(w->Address), "0x00000000000000000000000000000000000000ff");
  EXPECT_EQ(crypto::PrivateKeyToHex(w->PrivateKey).view(), kKeyHex);
  EXPECT_EQ(w->Mnemonic.view(), "");
  EXPECT_TRUE(w->IsHD);
  EXPECT_EQ(w->CreatedAt, (Timestamp{2001, 2, 3, 4, 5, 6, 0, -8 * 3600}));

  // No "encrypted_key": the summary still loads, the wallet does not.
  Put("nokey", "{\"name\":\"nokey\",\"address\":\"0xab\"}");
  auto meta = LoadWalletMeta(Dir(), "nokey");
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->Address[19], 0xab);
  auto nokey = LoadWallet(Dir(), "nokey", "pw");
  ASSERT_FALSE(nokey.has_value());
  EXPECT_EQ(nokey.error().message,
            "failed to decrypt private key (wrong password?): ciphertext too short");

  Put("badkey", "{\"encrypted_key\":\"" + *bad_key + "\"}");
  auto badkey = LoadWallet(Dir(), "badkey", "pw");
  ASSERT_FALSE(badkey.has_value());
  EXPECT_TRUE(badkey.error().message.starts_with("failed to parse private key: "))
      << badkey.error().message;

  Put("badm", "{\"encrypted_key\":\"" + *key + "\",\"mnemonic\":\"" + *bad_mnemonic + "\"}");
  auto badm = LoadWallet(Dir(), "badm", "pw");
  ASSERT_FALSE(badm.has_value());
  EXPECT_EQ(badm.error().message,
            "failed to decrypt mnemonic: decryption failed (wrong password?): cipher: message "
            "authentication failed");
  // Damaged sealed fields do not matter to the summary.
  EXPECT_TRUE(LoadWalletMeta(Dir(), "badm").has_value());
}

TEST_F(StoreTest, ListingFiltersAndSortsByBytes) {
  EXPECT_EQ(ListWallets(Dir()).value(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root_.path() + "/.config"));

  // Sorted as file names: "a-b.json" and "a b.json" before "a.json" (their
  // third byte sorts below '.'), "a_b.json" after it.
  for (const char* file :
       {"w2.json", "w10.json", "B.json", "a.json", "a-b.json", "a_b.json", "a b.json", ".json",
        "not a wallet.json", "x.JSON", "y.json.bak", "json", "z.jso", "\xC3\xA9.json"}) {
    fs::create_directories(Dir());
    test::WriteFile(Dir() + "/" + std::string(file), "garbage");
  }
  fs::create_directories(Dir() + "/sub.json");
  fs::create_directories(root_.path() + "/elsewhere");
  fs::create_symlink(root_.path() + "/elsewhere", Dir() + "/linkdir.json");
  fs::create_symlink(Dir() + "/a.json", Dir() + "/linkfile.json");
  fs::create_symlink(Dir() + "/gone", Dir() + "/dangling.json");
  auto names = ListWallets(Dir());
  ASSERT_TRUE(names.has_value()) << names.error().message;
  EXPECT_EQ(*names,
            (std::vector<std::string>{"", "B", "a b", "a-b", "a", "a_b", "dangling", "linkfile",
                                      "not a wallet", "w10", "w2", "\xC3\xA9"}));
}

TEST_F(StoreTest, ListingFailsWhenTheDirectoryCannotBeRead) {
  fs::create_directories(root_.path() + "/.config/korvane");
  test::WriteFile(Dir(), "");
  auto names = ListWallets(Dir());
  ASSERT_FALSE(names.has_value());
  EXPECT_EQ(names.error().message,
            "failed to read wallet directory: open " + Dir() + ": Not a directory");
  auto found = FindWalletByAddress(Dir(), "0x6370ef2f4db3611d657b90667de398a2cc2a370c");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().message, names.error().message);
}

TEST_F(StoreTest, FindsByAddressText) {
  const std::string address = "0x6370eF2f4Db3611D657b90667De398a2Cc2a370C";
  Put("0-broken", "{");
  PutAddress("1-other", "0x00000000000000000000000000000000000000ff");
  // The stored text is read leniently; only the checksummed form counts.
  PutAddress("2-lower", "6370ef2f4db3611d657b90667de398a2cc2a370c");
  PutAddress("3-exact", address);
  // Listed, but its summary cannot be loaded under that name: skipped.
  Put("0\\x", "{\"name\":\"n\",\"address\":\"" + address + "\"}");
  struct Case {
    std::string query, found;
  } cases[] = {
      {address, "2-lower"},
      {"0x6370EF2F4DB3611D657B90667DE398A2CC2A370C", "2-lower"},
      {"0X6370ef2f4db3611d657b90667de398a2cc2a370c", "2-lower"},
      {"6370ef2f4db3611d657b90667de398a2cc2a370c", ""},
      {" " + address, ""},
      {address + " ", ""},
      {address.substr(0, 41), ""},
      {"0x00000000000000000000000000000000000000FF", "1-other"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto found = FindWalletByAddress(Dir(), c.query);
    ASSERT_TRUE(found.has_value()) << c.query;
    EXPECT_EQ(*found, c.found) << c.query;
  }
  // The listing's name is returned, not the one written inside.
  fs::rename(File("2-lower"), File("0-renamed"));
  EXPECT_EQ(FindWalletByAddress(Dir(), address).value(), "0-renamed");
}

// A wallet file of exactly `size` bytes whose "name" comes last, after an
// ignored member that fills it: only a file read to its end yields the name.
std::string PaddedWallet(const std::string& name, size_t size) {
  const std::string head = "{\"pad\":\"";
  const std::string tail = "\",\"address\":\"0x12\",\"name\":\"" + name + "\"}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// What ListWalletMetas reports: the count, then every wallet with its summary.
struct ListedWallets {
  size_t count = 0;
  std::vector<std::pair<std::string, Result<wallet::WalletMeta>>> wallets;
};

ListedWallets Listed(const std::string& dir) {
  ListedWallets listed;
  listed.count = 12345;
  auto r = ListWalletMetas(
      dir, [&](size_t count) { listed.count = count; },
      [&](const std::string& name, const Result<wallet::WalletMeta>& meta) {
        listed.wallets.emplace_back(name, meta);
      });
  EXPECT_TRUE(r.has_value()) << r.error().message;
  return listed;
}

// The listing's summaries are those of LoadWalletMeta for each listed name,
// for files of any size around the sizes a read buffer is likely to have and
// for every kind of entry that cannot be read.
TEST_F(StoreTest, ListedSummariesAreThoseOfEachName) {
  struct Case {
    std::string listed;
    std::string name;   // the name inside, when the summary loads
    std::string error;  // the message, when it does not
  };
  std::vector<Case> cases;
  for (size_t size : {4095u, 4096u, 4097u, 16383u, 16384u, 16385u, 65536u, 1000000u}) {
    const std::string listed = "size-" + std::to_string(size);
    Put(listed, PaddedWallet("inside-" + std::to_string(size), size));
    ASSERT_EQ(fs::file_size(File(listed)), size);
    cases.push_back({listed, "inside-" + std::to_string(size), ""});
  }
  Put("a-broken", "{\"name\": ");
  fs::create_symlink(File("size-16385"), File("a-link"));
  fs::create_symlink(Dir() + "/gone.json", File("a-dangling"));
  fs::create_symlink(File("a-loop"), File("a-loop"));
  Put("a\\b", PaddedWallet("backslash", 100));
  cases.push_back({"a-broken", "", "failed to parse wallet file: unexpected end of JSON input"});
  cases.push_back(
      {"a-dangling", "",
       "failed to read wallet file: open " + File("a-dangling") + ": No such file or directory"});
  cases.push_back({"a-link", "inside-16385", ""});
  cases.push_back({"a-loop", "",
                   "failed to read wallet file: open " + File("a-loop") +
                       ": Too many levels of symbolic links"});
  // The listing can hold a backslash, which every operation on a name refuses.
  cases.push_back({"a\\b", "", LoadWalletMeta(Dir(), "a\\b").error().message});
  std::sort(cases.begin(), cases.end(),
            [](const Case& a, const Case& b) { return a.listed < b.listed; });

  const auto listed = Listed(Dir());
  ASSERT_EQ(listed.count, cases.size());
  ASSERT_EQ(listed.wallets.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto& [name, meta] = listed.wallets[i];
    EXPECT_EQ(name, c.listed);
    const auto alone = LoadWalletMeta(Dir(), c.listed);
    if (c.error.empty()) {
      ASSERT_TRUE(meta.has_value()) << c.listed << ": " << meta.error().message;
      EXPECT_EQ(meta->Name, c.name);
      EXPECT_EQ(meta->Address[19], 0x12) << c.listed;
      ASSERT_TRUE(alone.has_value()) << c.listed;
      EXPECT_EQ(alone->Name, c.name);
    } else {
      ASSERT_FALSE(meta.has_value()) << c.listed;
      EXPECT_EQ(meta.error().message, c.error);
      ASSERT_FALSE(alone.has_value()) << c.listed;
      EXPECT_EQ(alone.error().message, c.error);
    }
  }

  // The search reads whole files too: an address after a megabyte of padding
  // is found.
  test::WriteFile(File("z-last"),
                  "{\"pad\":\"" + std::string(1000000, 'x') +
                      "\",\"address\":\"0x6370eF2f4Db3611D657b90667De398a2Cc2a370C\"}");
  EXPECT_EQ(FindWalletByAddress(Dir(), "0x6370ef2f4db3611d657b90667de398a2cc2a370c").value(),
            "z-last");

  // Nothing to list: no directory, no error.
  fs::remove_all(Dir());
  const auto none = Listed(Dir());
  EXPECT_EQ(none.count, 0u);
  EXPECT_TRUE(none.wallets.empty());
  EXPECT_FALSE(fs::exists(Dir()));
}

// Entries that are not regular files, and files far larger than any wallet,
// are unreadable wallets: refused at once, never waited on or read whole.
TEST_F(StoreTest, NonRegularAndOversizedFilesAreUnreadableWallets) {
  const std::string address = "0x6370eF2f4Db3611D657b90667De398a2Cc2a370C";
  fs::create_directories(Dir());
  ASSERT_EQ(mkfifo(File("a-fifo").c_str(), 0600), 0);
  fs::create_symlink(File("a-fifo"), File("a-fifo-link"));
  fs::create_symlink("/dev/zero", File("a-zero"));
  const std::string limit = std::to_string(size_t{1} << 20);
  test::WriteFile(File("b-over"), PaddedWallet("over", (size_t{1} << 20) + 1));
  test::WriteFile(File("b-exact"), PaddedWallet("exact", size_t{1} << 20));
  {
    // Sparse: only its size is known, no byte of it is read.
    const int fd = ::open(File("b-huge").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(ftruncate(fd, off_t{100} << 20), 0);
    ::close(fd);
  }
  PutAddress("c-match", address);

  test::FifoWatchdog watchdog({File("a-fifo")});
  const std::string not_regular = ": not a regular file";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a-fifo-link", "failed to read wallet file: read " + File("a-fifo-link") + not_regular},
      {"a-fifo", "failed to read wallet file: read " + File("a-fifo") + not_regular},
      {"a-zero", "failed to read wallet file: read " + File("a-zero") + not_regular},
      {"b-exact", ""},
      {"b-huge", "failed to read wallet file: read " + File("b-huge") + ": file is larger than " +
                     limit + " bytes"},
      {"b-over", "failed to read wallet file: read " + File("b-over") + ": file is larger than " +
                     limit + " bytes"},
      {"c-match", ""},
  };
  const auto listed = Listed(Dir());
  ASSERT_EQ(listed.wallets.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& [name, error] = expected[i];
    EXPECT_EQ(listed.wallets[i].first, name);
    const auto& meta = listed.wallets[i].second;
    const auto alone = LoadWalletMeta(Dir(), name);
    const auto full = LoadWallet(Dir(), name, "pw");
    if (error.empty()) {
      EXPECT_TRUE(meta.has_value()) << name;
      EXPECT_TRUE(alone.has_value()) << name;
      continue;
    }
    ASSERT_FALSE(meta.has_value()) << name;
    EXPECT_EQ(meta.error().message, error);
    ASSERT_FALSE(alone.has_value()) << name;
    EXPECT_EQ(alone.error().message, error);
    ASSERT_FALSE(full.has_value()) << name;
    EXPECT_EQ(full.error().message, error);
  }
  // The search passes over all of them to the wallet that matches.
  EXPECT_EQ(FindWalletByAddress(Dir(), address).value(), "c-match");
  EXPECT_FALSE(watchdog.fired()) << "a read waited on a FIFO";
}

TEST_F(StoreTest, ExistsAndDelete) {
  EXPECT_EQ(WalletExists(Dir(), "a").value(), false);  // no wallet directory yet
  Put("a", "x");
  fs::create_directories(File("dir"));
  EXPECT_EQ(WalletExists(Dir(), "a").value(), true);
  EXPECT_EQ(WalletExists(Dir(), "dir").value(), true);
  EXPECT_EQ(WalletExists(Dir(), "b").value(), false);

  ASSERT_TRUE(DeleteWallet(Dir(), "a").has_value());
  EXPECT_FALSE(fs::exists(File("a")));
  auto again = DeleteWallet(Dir(), "a");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message,
            "failed to delete wallet: remove " + File("a") + ": No such file or directory");
  ASSERT_NE(again.error().Cause(), nullptr);
  EXPECT_EQ(again.error().Cause()->kind, ErrorKind::kNotFound);

  fs::create_directories(File("full") + "/inner");
  auto full = DeleteWallet(Dir(), "full");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message,
            "failed to delete wallet: remove " + File("full") + ": Directory not empty");

  // A wallet directory that is a file is not "absent": the caller hears why.
  fs::remove_all(Dir());
  test::WriteFile(Dir(), "");
  auto exists = WalletExists(Dir(), "a");
  ASSERT_FALSE(exists.has_value());
  EXPECT_EQ(exists.error().message, "stat " + File("a") + ": Not a directory");
  EXPECT_EQ(exists.error().Cause(), nullptr);
}

}  // namespace
}  // namespace korvane::storage
