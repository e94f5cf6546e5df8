#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expected_runs.h"
#include "support/fixtures.h"
#include "support/wallet_home.h"

namespace korvane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

const char kAddressPattern[] = "0x[0-9a-fA-F]{40}";

std::string Field(const std::string& out, const std::string& label) {
  const size_t at = out.find("\n" + label);
  if (at == std::string::npos) return "";
  const size_t start = at + 1 + label.size();
  return out.substr(start, out.find('\n', start) - start);
}

std::set<std::string> EnglishWords() {
  std::set<std::string> words;
  // The list file holds the words one per line inside a template string.
  std::string text = ReadFile(std::string(KORVANE_SOURCE_DIR) +
                              "/tests/node/node_modules/@scure/bip39/wordlists/english.js");
  std::replace(text.begin(), text.end(), '`', '\n');
  std::istringstream list(text);
  std::string line;
  while (std::getline(list, line)) {
    if (std::regex_match(line, std::regex("[a-z]+"))) words.insert(line);
  }
  return words;
}

TEST(Create, SimpleWalletReportAndFile) {
  WalletHome home;
  const ProcessResult r = home.Run({"create", "--name", "w1", "--password", "pw"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string address = Field(r.out, "Address:  ");
  ASSERT_THAT(address, MatchesRegex(kAddressPattern));
  EXPECT_EQ(r.out,
            "Creating simple wallet...\n"
            "\n📝 Wallet Created Successfully!\n"
            "Name:     w1\n"
            "Address:  " +
                address +
                "\n"
                "Type:     Simple Wallet\n"
                "\n💾 Wallet saved to: " +
                home.WalletFile("w1") + "\n");

  // The sealed key opens under the password, independently of our code, and
  // is the key of the reported address.
  const nlohmann::json opened = OpenSealedFields(home.WalletFile("w1"), "pw");
  EXPECT_EQ(opened["key_address"], address);
  EXPECT_TRUE(opened["mnemonic"].is_null());
  const nlohmann::json file = LoadJson(home.WalletFile("w1"));
  EXPECT_EQ(file["name"], "w1");
  EXPECT_EQ(file["address"], address);
  EXPECT_EQ(file["is_hd"], false);
  EXPECT_FALSE(file.contains("path"));

  struct stat st {};
  ASSERT_EQ(stat(home.WalletFile("w1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Create, NoPasswordSealsUnderTheEmptyPassword) {
  WalletHome home;
  const ProcessResult r = home.Run({"create", "--name", "open"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(OpenSealedFields(home.WalletFile("open"), "")["key_address"],
            Field(r.out, "Address:  "));
  // and the same empty password opens it through the program
  const ProcessResult e = home.Run({"export", "--name", "open", "--private-key"});
  EXPECT_EQ(e.status, 0) << e.err;
}

TEST(Create, HDWalletPrintsWordsThatRestoreOnlyUnderTheSamePassword) {
  WalletHome home;
  const ProcessResult r = home.Run({"create", "--name", "hd", "--hd", "-p", "tr0ub4dor"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string address = Field(r.out, "Address:  ");
  const std::string mnemonic = Field(r.out, "Mnemonic: ");
  ASSERT_THAT(address, MatchesRegex(kAddressPattern));
  EXPECT_EQ(r.out,
            "Creating HD wallet with mnemonic...\n"
            "\n📝 Wallet Created Successfully!\n"
            "Name:     hd\n"
            "Address:  " +
                address +
                "\n"
                "Type:     HD Wallet (BIP39/BIP44)\n"
                "\n⚠️  IMPORTANT: Save this mnemonic phrase securely!\n"
                "Mnemonic: " +
                mnemonic +
                "\n"
                "\n⚠️  Never share your mnemonic or private key with anyone!\n"
                "\n💾 Wallet saved to: " +
                home.WalletFile("hd") + "\n");

  // Twelve listed words, single-spaced.
  const std::set<std::string> english = EnglishWords();
  ASSERT_EQ(english.size(), 2048u);
  std::istringstream words(mnemonic);
  std::string word;
  int count = 0;
  while (words >> word) {
    EXPECT_TRUE(english.contains(word)) << word;
    ++count;
  }
  EXPECT_EQ(count, 12);
  EXPECT_THAT(mnemonic, ::testing::Not(HasSubstr("  ")));

  // The stored words are the printed ones, and the key is the one an
  // independent derivation gets from them under the password.
  const nlohmann::json opened = OpenSealedFields(home.WalletFile("hd"), "tr0ub4dor");
  EXPECT_EQ(opened["mnemonic"], mnemonic);
  EXPECT_EQ(opened["mnemonic_address"], address);
  EXPECT_EQ(opened["key_address"], address);
  const nlohmann::json file = LoadJson(home.WalletFile("hd"));
  EXPECT_EQ(file["is_hd"], true);
  EXPECT_EQ(file["path"], "m/44'/60'/0'/0/0");

  struct Restore {
    std::vector<std::string> args;
    bool same_address;
  };
  const Restore restores[] = {
      {{"recover", "-n", "r-same", "-m", mnemonic, "-p", "tr0ub4dor"}, true},
      {{"import", "-n", "i-same", "-m", mnemonic, "-p", "tr0ub4dor"}, true},
      {{"recover", "-n", "r-empty", "-m", mnemonic}, false},
      {{"recover", "-n", "r-other", "-m", mnemonic, "-p", "Tr0ub4dor"}, false},
      {{"import", "-n", "i-other", "-m", mnemonic, "-p", "tr0ub4dor "}, false},
  };
  for (const Restore& restore : restores) {
    const ProcessResult rr = home.Run(restore.args);
    ASSERT_EQ(rr.status, 0) << restore.args[2] << rr.err;
    EXPECT_EQ(Field(rr.out, "Address:  ") == address, restore.same_address) << restore.args[2];
  }
}

TEST(Create, EmptyNameIsRefusedBeforeAnythingElse) {
  WalletHome home;
  const ExpectedRun cases[] = {
      {{"--name", ""}, "", "wallet name is required (--name)"},
      {{"--name=", "--hd"}, "", "wallet name is required (--name)"},
  };
  ExpectRuns(home, {"create"}, cases);
  EXPECT_FALSE(std::filesystem::exists(home.WalletDir()));
}

// A name that is taken is refused by every creation command before it prints
// anything or makes a key, and the stored wallet stays as it was.
TEST(Create, TakenNameIsRefusedByEveryCreationCommand) {
  WalletHome home;
  const nlohmann::json fixtures = LoadJson(FixturePath("commands.json"));
  const std::string key = fixtures["keys"][0]["secret"];
  const std::string words = fixtures["mnemonics"][0]["words"];
  ASSERT_EQ(home.Run({"create", "--name", "taken", "-p", "x"}).status, 0);
  const std::string before = ReadFile(home.WalletFile("taken"));

  const std::string taken = "wallet 'taken' already exists";
  const ExpectedRun attempts[] = {
      {{"create", "--name", "taken"}, "", taken},
      {{"create", "--name", "taken", "--hd"}, "", taken},
      {{"import", "--name", "taken", "--key", key}, "", taken},
      {{"import", "--name", "taken", "--mnemonic", words}, "", taken},
      // the name is checked before the sources
      {{"import", "--name", "taken"}, "", taken},
      {{"import", "--name", "taken", "--key", key, "--mnemonic", words}, "", taken},
      {{"recover", "--name", "taken", "--mnemonic", words}, "", taken},
      // and before the words are counted
      {{"recover", "--name", "taken", "--mnemonic", "too few words"}, "", taken},
  };
  ExpectRuns(home, {}, attempts);
  EXPECT_EQ(ReadFile(home.WalletFile("taken")), before);
  EXPECT_EQ(home.Files(), std::vector<std::string>{"taken.json"});
}

// A name the file system cannot hold fails at the existence test with its
// reason, before any report (no words of a wallet that is never saved), with
// or without a wallet directory.
TEST(Create, NameTheFileSystemRefusesFailsBeforeAnyReport) {
  WalletHome home;
  const nlohmann::json fixtures = LoadJson(FixturePath("commands.json"));
  const std::string key = fixtures["keys"][0]["secret"];
  const std::string words = fixtures["mnemonics"][0]["words"];
  const std::string name(251, 'n');  // 256 bytes with ".json"
  const std::string refused =
      "failed to check wallet existence: stat " + home.WalletFile(name) + ": File name too long";
  const ExpectedRun attempts[] = {
      {{"create", "--name", name}, "", refused},
      {{"create", "--name", name, "--hd"}, "", refused},
      {{"import", "--name", name, "--key", key}, "", refused},
      {{"import", "--name", name, "--mnemonic", words}, "", refused},
      {{"recover", "--name", name, "--mnemonic", words}, "", refused},
  };
  ExpectRuns(home, {}, attempts);
  EXPECT_FALSE(std::filesystem::exists(home.WalletDir()));
  std::filesystem::create_directories(home.WalletDir());
  ExpectRuns(home, {}, attempts);
  EXPECT_TRUE(home.Files().empty());
}

// A wallet name occupied by something the existence check does not see as a
// wallet (here a dangling link) must not be written through: the save is an
// exclusive creation, so the report stays printed but nothing is replaced.
TEST(Create, SaveNeverReplacesWhatAppearedAfterTheCheck) {
  WalletHome home;
  std::filesystem::create_directories(home.WalletDir());
  const std::string target = home.path() + "/elsewhere.json";
  std::filesystem::create_symlink(target, home.WalletFile("raced"));

  const ProcessResult r = home.Run({"create", "--name", "raced", "--hd"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ErrorMentionedTwice(r.err, "failed to save wallet: wallet 'raced' already exists"))
      << r.err;
  // The mnemonic was shown before the save failed; no saved line follows.
  EXPECT_THAT(r.out, HasSubstr("Mnemonic: "));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Wallet saved to")));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_symlink(home.WalletFile("raced")));
}

}  // namespace
}  // namespace korvane::test
