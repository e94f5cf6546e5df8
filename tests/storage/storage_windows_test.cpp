// The wallet store on Windows: names the file system cannot hold refused by
// every operation before anything is touched, and wallet files that another
// program holds for a moment waited for.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/path.h"
#include "platform/sharing_retry.h"
#include "platform/windows_text.h"
#include "storage/storage.h"
#include "wallet/wallet.h"

namespace korvane::storage {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

fs::path Native(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

wallet::Wallet MakeWallet(const std::string& name) {
  auto made = wallet::ImportFromPrivateKey(name, kKey, "pw");
  EXPECT_TRUE(made.has_value()) << made.error().message;
  return made ? std::move(*made) : wallet::Wallet{};
}

// The message of a failure, or the empty text for a success.
template <typename T>
std::string ErrorOf(const Result<T>& result) {
  return result ? std::string() : result.error().message;
}

class StoreWindows : public ::testing::Test {
 protected:
  StoreWindows() {
    std::random_device random;
    root_ = platform::JoinPath(platform::WideToUtf8(fs::temp_directory_path().wstring()),
                               "korvane-store-" + std::to_string(random()));
    fs::create_directories(Native(root_));
  }
  ~StoreWindows() override {
    std::error_code ignored;
    fs::remove_all(Native(root_), ignored);
  }
  [[nodiscard]] std::string Dir() const { return platform::JoinPath(root_, "wallets"); }

  std::string root_;
};

TEST_F(StoreWindows, NamesWindowsCannotHoldAreRefusedBeforeAnything) {
  const std::string emoji = "\xF0\x9F\x94\x91";
  std::string emoji_125;
  for (int i = 0; i < 125; ++i) emoji_125 += emoji;
  const std::string reserved = ": reserved device name on Windows";
  const std::string too_long = ": file name longer than 255 UTF-16 code units on Windows";
  struct Case {
    std::string name, message;
  } cases[] = {
      {"CON", "CON.json" + reserved},
      {"nul", "nul.json" + reserved},
      {"Aux.backup", "Aux.backup.json" + reserved},
      {"PRN ", "PRN .json" + reserved},
      {"lpt9.", "lpt9..json" + reserved},
      {"COM1", "COM1.json" + reserved},
      {"COM\xC2\xB9", "COM\xC2\xB9.json" + reserved},
      {"CONIN$", "CONIN$.json" + reserved},
      {"conout$", "conout$.json" + reserved},
      {"a<b", "a<b.json: character '<' not allowed in a file name on Windows"},
      {"a:b", "a:b.json: character ':' not allowed in a file name on Windows"},
      {"a\"b", "a\"b.json: character '\"' not allowed in a file name on Windows"},
      {"a|b", "a|b.json: character '|' not allowed in a file name on Windows"},
      {"a?b", "a?b.json: character '?' not allowed in a file name on Windows"},
      {"a*b", "a*b.json: character '*' not allowed in a file name on Windows"},
      {"a>b", "a>b.json: character '>' not allowed in a file name on Windows"},
      {"a\001b", "a\001b.json: character '\\x01' not allowed in a file name on Windows"},
      {std::string(251, 'x'), std::string(251, 'x') + ".json" + too_long},
      {emoji_125 + "x", emoji_125 + "x.json" + too_long},
  };
  // Without a wallet directory, and with one: nothing is created either way.
  for (const bool dir_exists : {false, true}) {
    if (dir_exists) fs::create_directories(Native(Dir()));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto exists = WalletExists(Dir(), c.name);
      ASSERT_FALSE(exists.has_value());
      EXPECT_EQ(exists.error().message, c.message);
      EXPECT_EQ(exists.error().Cause(), nullptr);
      const std::vector<std::string> others = {
          ErrorOf(SaveNewWallet(Dir(), MakeWallet(c.name), "pw")),
          ErrorOf(SaveWallet(Dir(), MakeWallet(c.name), "pw")),
          ErrorOf(LoadWallet(Dir(), c.name, "pw")),
          ErrorOf(LoadWalletMeta(Dir(), c.name)),
          ErrorOf(DeleteWallet(Dir(), c.name)),
      };
      for (const std::string& message : others) EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(fs::exists(Native(Dir())), dir_exists);
    if (dir_exists) {
      EXPECT_TRUE(fs::is_empty(Native(Dir())));
    }
  }

  // The longest name that fits is a wallet like any. (So are 125 emoji, on
  // Windows; under Wine a Unix file system below counts their 500 bytes.)
  for (const std::string& name :
       {std::string(250, 'x'), std::string("COM0"), std::string("con-1")}) {
    SCOPED_TRACE(name.substr(0, 8));
    EXPECT_FALSE(WalletExists(Dir(), name).value());
    ASSERT_TRUE(SaveNewWallet(Dir(), MakeWallet(name), "pw").has_value());
    EXPECT_TRUE(WalletExists(Dir(), name).value());
    auto loaded = LoadWallet(Dir(), name, "pw");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_EQ(loaded->Name, name);
  }
  EXPECT_EQ(ListWallets(Dir()).value().size(), 3u);
}

// Signalled by the store when it starts to wait for a held file.
HANDLE waiting = nullptr;
std::atomic<int> waits{0};

void OnSharingWait() {
  ++waits;
  SetEvent(waiting);
}

// The wallet file open without any sharing, as a scanner or indexer may
// hold it for a moment; released on demand.
class Holder {
 public:
  explicit Holder(const std::string& path)
      : handle_(CreateFileW(platform::Utf8ToWide(path).c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() { Release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  [[nodiscard]] bool holding() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (holding()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

TEST_F(StoreWindows, WalletFilesHeldForAMomentAreWaitedFor) {
  ASSERT_TRUE(SaveNewWallet(Dir(), MakeWallet("held"), "pw").has_value());
  const std::string path = GetWalletPath(Dir(), "held");
  waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(waiting, nullptr);
  platform::SetSharingWaitObserver(OnSharingWait);

  // What list, export and delete ask of the store, each while the file is
  // held, which is released once the store waits for it.
  struct Operation {
    std::string label;
    std::function<std::string()> run;  // the error, or empty
  } operations[] = {
      {"list",
       [&] {
         std::string error;
         auto listed = ListWalletMetas(
             Dir(), [](size_t) {},
             [&](const std::string&, const Result<wallet::WalletMeta>& meta) {
               if (!meta) error = meta.error().message;
             });
         return listed ? error : ErrorOf(listed);
       }},
      {"export", [&] { return ErrorOf(LoadWallet(Dir(), "held", "pw")); }},
      {"delete", [&] { return ErrorOf(DeleteWallet(Dir(), "held")); }},
  };
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.label);
    Holder holder(path);
    ASSERT_TRUE(holder.holding());
    ResetEvent(waiting);
    const int waits_before = waits;
    // Bounded only so that a store that never waits fails the test rather
    // than hang it.
    std::thread releaser([&] {
      WaitForSingleObject(waiting, 60000);
      holder.Release();
    });
    const std::string error = op.run();
    releaser.join();
    EXPECT_EQ(error, "");
    EXPECT_GT(waits, waits_before);
  }
  EXPECT_FALSE(WalletExists(Dir(), "held").value());

  // Held for good: the store gives up with the system's reason.
  ASSERT_TRUE(SaveNewWallet(Dir(), MakeWallet("held"), "pw").has_value());
  {
    Holder holder(path);
    ASSERT_TRUE(holder.holding());
    auto loaded = LoadWallet(Dir(), "held", "pw");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(
        loaded.error().message.starts_with("failed to read wallet file: open " + path + ": "))
        << loaded.error().message;
    auto deleted = DeleteWallet(Dir(), "held");
    ASSERT_FALSE(deleted.has_value());
    EXPECT_TRUE(
        deleted.error().message.starts_with("failed to delete wallet: remove " + path + ": "))
        << deleted.error().message;
  }
  EXPECT_TRUE(LoadWallet(Dir(), "held", "pw").has_value());

  platform::SetSharingWaitObserver(nullptr);
  CloseHandle(waiting);
}

}  // namespace
}  // namespace korvane::storage
