#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fifo_watchdog.h"
#include "support/fixtures.h"
#include "support/wallet_home.h"

namespace korvane::test {
namespace {

const char kEmptyStore[] =
    "No wallets found.\n"
    "\n"
    "Create a wallet with:\n"
    "  korvane create --name mywallet --hd\n";
const char kTip[] = "\n💡 Use 'korvane export --name <name>' to view details\n";

std::string WalletJson(const std::string& name, const std::string& address, bool hd,
                       const std::string& created_at) {
  std::string json =
      "{\n  \"name\": \"" + name + "\",\n  \"address\": \"" + address +
      "\",\n  \"encrypted_key\": \"not opened by list\",\n  \"is_hd\": " + (hd ? "true" : "false");
  if (!created_at.empty()) json += ",\n  \"created_at\": \"" + created_at + "\"";
  return json + "\n}";
}

TEST(List, EmptyStoreShowsTheHintWithoutCreatingTheDirectory) {
  WalletHome home;
  const ProcessResult r = home.Run({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kEmptyStore);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(home.WalletDir()));

  // An existing directory with nothing that looks like a wallet is empty too.
  std::filesystem::create_directories(home.WalletDir() + "/dir.json");
  WriteFile(home.WalletDir() + "/notes.txt", "x");
  WriteFile(home.WalletDir() + "/.json.bak", "x");
  const ProcessResult again = home.Run({"list", "extra", "words"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, kEmptyStore);
}

// One wallet named w1: the NAME column is 6 wide, ADDRESS 44, TYPE 6 for HD.
TEST(List, SingleWalletFromTheProgram) {
  WalletHome home;
  const nlohmann::json fx = LoadJson(FixturePath("commands.json"));
  const nlohmann::json& m = fx["mnemonics"][0];
  ASSERT_EQ(home.Run({"import", "-n", "w1", "-m", m["words"]}).status, 0);
  const std::string created = LoadJson(home.WalletFile("w1"))["created_at"];
  const std::string address = m["address"];

  const ProcessResult r = home.Run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\n📁 Found 1 wallet(s):\n\n"
            "NAME  ADDRESS                                     TYPE  CREATED\n"
            "----  -------                                     ----  -------\n"
            "w1    " +
                address + "  HD    " + created.substr(0, 10) + "\n" + kTip);
}

// Hand-written files: dates in the offset written with them, a file renamed
// by hand, an unparsable file among good ones, and a long name that widens
// the first column on every line.
TEST(List, TableOfHandWrittenFiles) {
  WalletHome home;
  const nlohmann::json fx = LoadJson(FixturePath("commands.json"));
  const std::string a0 = fx["keys"][0]["address"];
  const std::string a1 = fx["keys"][1]["address"];
  const std::string a2 = fx["keys"][2]["address"];
  std::string a0_lower = a0;
  for (char& c : a0_lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  std::filesystem::create_directories(home.WalletDir());
  // Late evening west of Greenwich is already the next day in UTC.
  WriteFile(home.WalletFile("a-first"),
            WalletJson("alpha", a0_lower, false, "2024-03-01T23:30:00-05:00"));
  WriteFile(home.WalletFile("b-broken"), "{\"name\": \"b-broken\", ");
  // Just after midnight east of Greenwich is still the previous day in UTC.
  WriteFile(home.WalletFile("c-longer-wallet-name"),
            WalletJson("c-longer-wallet-name", a1, true, "2025-12-31T00:15:00.5+09:00"));
  WriteFile(home.WalletFile("d"), WalletJson("renamed-inside", a2, false, ""));
  WriteFile(home.WalletFile("e-wrong-type"), "{\"name\": 7}");
  WriteFile(home.WalletDir() + "/readme.txt", "not a wallet");

  const ProcessResult r = home.Run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.out,
      "\n📁 Found 5 wallet(s):\n\n"
      "NAME                  ADDRESS                                     TYPE    CREATED\n"
      "----                  -------                                     ----    -------\n"
      "alpha                 " +
          a0 +
          "  Simple  2024-03-01\n"
          "b-broken              ERROR                                       ERROR   ERROR\n"
          "c-longer-wallet-name  " +
          a1 +
          "  HD      2025-12-31\n"
          "renamed-inside        " +
          a2 +
          "  Simple  0001-01-01\n"
          "e-wrong-type          ERROR                                       ERROR   ERROR\n" +
          kTip);
}

// A file far larger than any wallet is read whole (its members come after
// the padding), also through a link; names the store refuses and links that
// lead nowhere become ERROR rows.
TEST(List, FilesOfAnySizeAndKind) {
  WalletHome home;
  const nlohmann::json fx = LoadJson(FixturePath("commands.json"));
  const std::string a0 = fx["keys"][0]["address"];
  std::filesystem::create_directories(home.WalletDir());
  WriteFile(home.WalletFile("big"),
            "{\"pad\": \"" + std::string(100000, 'x') + "\"," +
                WalletJson("big-inside", a0, true, "2023-07-04T12:00:00Z").substr(1));
  WriteFile(home.WalletFile("a\\b"), WalletJson("backslash", a0, false, ""));
  std::filesystem::create_symlink(home.WalletFile("gone"), home.WalletFile("dangling"));
  std::filesystem::create_symlink(home.WalletFile("big"), home.WalletFile("link"));

  const ProcessResult r = home.Run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\n📁 Found 4 wallet(s):\n\n"
            "NAME        ADDRESS                                     TYPE   CREATED\n"
            "----        -------                                     ----   -------\n"
            "a\\b         ERROR                                       ERROR  ERROR\n"
            "big-inside  " +
                a0 +
                "  HD     2023-07-04\n"
                "dangling    ERROR                                       ERROR  ERROR\n"
                "big-inside  " +
                a0 + "  HD     2023-07-04\n" + kTip);
}

// FIFOs (and links to them) among the wallet files are unreadable wallets:
// ERROR rows for list, passed over by the search of sign and export, and
// never waited on. The watchdog releases a blocked run so that a fault fails
// the test instead of hanging it.
TEST(List, FifosAreUnreadableWalletsAndNeverBlock) {
  WalletHome home;
  const nlohmann::json fx = LoadJson(FixturePath("commands.json"));
  const std::string secret = fx["keys"][0]["secret"];
  const std::string address = fx["keys"][0]["address"];
  ASSERT_EQ(home.Run({"import", "-n", "z-real", "-k", secret, "-p", "pw"}).status, 0);
  ASSERT_EQ(mkfifo(home.WalletFile("a-fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(home.WalletFile("a-fifo"), home.WalletFile("b-link"));
  const std::string created = LoadJson(home.WalletFile("z-real"))["created_at"];

  FifoWatchdog watchdog({home.WalletFile("a-fifo")});
  const ProcessResult list = home.Run({"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "\n📁 Found 3 wallet(s):\n\n"
            "NAME    ADDRESS                                     TYPE    CREATED\n"
            "----    -------                                     ----    -------\n"
            "a-fifo  ERROR                                       ERROR   ERROR\n"
            "b-link  ERROR                                       ERROR   ERROR\n"
            "z-real  " +
                address + "  Simple  " + created.substr(0, 10) + "\n" + kTip);

  const ProcessResult sign = home.Run({"sign", "-a", address, "-m", "hi", "-p", "pw"});
  EXPECT_EQ(sign.status, 0) << sign.err;
  const ProcessResult exported = home.Run({"export", "-a", address, "-p", "pw"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_THAT(exported.out, ::testing::HasSubstr("Exporting wallet: z-real"));
  const ProcessResult by_name = home.Run({"export", "-n", "a-fifo", "-p", "pw"});
  EXPECT_EQ(by_name.status, 1);
  EXPECT_TRUE(ErrorMentionedTwice(by_name.err,
                                  "failed to load wallet: failed to read wallet "
                                  "file: read " +
                                      home.WalletFile("a-fifo") + ": not a regular file"))
      << by_name.err;
  EXPECT_FALSE(watchdog.fired()) << "a run waited on the FIFO";
}

// A wallet file far beyond the size limit (a 100 MB name) is an ERROR row
// and an unreadable wallet, read no further than the limit: the program gets
// by in a small address space. Without the limit the name alone is copied
// several times while the file is parsed.
TEST(List, HugeWalletFileIsRefusedWithinLittleMemory) {
  if (KORVANE_SANITIZED) GTEST_SKIP() << "the sanitizers reserve far more address space";
  WalletHome home;
  std::filesystem::create_directories(home.WalletDir());
  WriteFile(home.WalletFile("huge"),
            WalletJson(std::string(100 << 20, 'n'), "0x12", false, "2024-01-01T00:00:00Z"));
  const auto run = [&](const std::vector<std::string>& args) {
    return RunKorvaneWithin(256ull << 20, args, home.path());
  };
  const ProcessResult list = run({"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "\n📁 Found 1 wallet(s):\n\n"
            "NAME  ADDRESS  TYPE   CREATED\n"
            "----  -------  ----   -------\n"
            "huge  ERROR    ERROR  ERROR\n" +
                std::string(kTip));
  const ProcessResult exported = run({"export", "-n", "huge"});
  EXPECT_EQ(exported.status, 1);
  EXPECT_TRUE(ErrorMentionedTwice(exported.err,
                                  "failed to load wallet: failed to read wallet "
                                  "file: read " +
                                      home.WalletFile("huge") +
                                      ": file is larger than 1048576 bytes"))
      << exported.err;
}

TEST(List, UnreadableDirectoryFails) {
  WalletHome home;
  std::filesystem::create_directories(home.path() + "/.config/korvane");
  WriteFile(home.WalletDir(), "a file where the directory should be");
  const ProcessResult r = home.Run({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: failed to list wallets: ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace korvane::test
