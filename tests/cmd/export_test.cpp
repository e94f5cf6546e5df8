#include <algorithm>
#include <cctype>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expected_runs.h"
#include "support/fixtures.h"
#include "support/wallet_home.h"

namespace korvane::test {
namespace {

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

const char kNeverShare[] = "\n⚠️  Never share private keys or mnemonics with anyone!\n";
const char kUseFlags[] =
    "\nℹ️  Use --private-key or --mnemonic flag to export sensitive data\n";
const char kNoMnemonic[] = "\n❌ This wallet was not created with a mnemonic (not an HD wallet)\n";

std::string Header(const std::string& name, const std::string& address) {
  return "\n🔐 Exporting wallet: " + name + "\nAddress: " + address + "\n";
}
std::string KeyBlock(const std::string& key) {
  return "\n⚠️  PRIVATE KEY (keep secret!):\n" + key + "\n";
}
std::string MnemonicBlock(const std::string& words) {
  return "\n⚠️  MNEMONIC PHRASE (keep secret!):\n" + words + "\n";
}

TEST(Export, SelectionAndSecrets) {
  WalletHome home;
  const nlohmann::json fx = LoadJson(FixturePath("commands.json"));
  const std::string key = fx["keys"][0]["secret"];
  const std::string key_address = fx["keys"][0]["address"];
  const nlohmann::json& m = fx["mnemonics"][2];
  const std::string words = m["words"];
  const std::string hd_address = m["address"];
  const std::string pass = m["passphrase"];
  ASSERT_EQ(home.Run({"import", "-n", "simple", "-k", key, "-p", "pw"}).status, 0);
  ASSERT_EQ(home.Run({"import", "-n", "hd", "-m", words, "-p", pass}).status, 0);
  const std::string hex = key_address.substr(2);

  const ExpectedRun cases[] = {
      {{"--name", "simple", "-p", "pw"},
       Header("simple", key_address) + kUseFlags + "Wallet Type: Simple Wallet (no mnemonic)\n" +
           kNeverShare,
       ""},
      {{"--name", "simple", "-p", "pw", "--private-key"},
       Header("simple", key_address) + KeyBlock(key) + kNeverShare,
       ""},
      {{"--name", "simple", "-p", "pw", "--mnemonic"},
       Header("simple", key_address) + kNoMnemonic + kNeverShare,
       ""},
      {{"--name", "hd", "-p", pass},
       Header("hd", hd_address) + kUseFlags + "Wallet Type: HD Wallet (has mnemonic)\n" +
           kNeverShare,
       ""},
      {{"--mnemonic", "--name", "hd", "--private-key", "-p", pass},
       Header("hd", hd_address) + KeyBlock(m["secret"]) + MnemonicBlock(words) + kNeverShare,
       ""},
      // the address is compared without regard to letter case after "0x"
      {{"--address", "0x" + Upper(hex), "-p", "pw", "--private-key"},
       Header("simple", key_address) + KeyBlock(key) + kNeverShare,
       ""},
      {{"-a", "0X" + Lower(hex), "-p", "pw"},
       Header("simple", key_address) + kUseFlags + "Wallet Type: Simple Wallet (no mnemonic)\n" +
           kNeverShare,
       ""},
      // --name wins over an address that names another wallet
      {{"--name", "hd", "--address", key_address, "-p", pass},
       Header("hd", hd_address) + kUseFlags + "Wallet Type: HD Wallet (has mnemonic)\n" +
           kNeverShare,
       ""},
      {{"-p", "pw"}, "", "--name or --address required"},
      {{"--address", hex, "-p", "pw"}, "", "no wallet found with address: " + hex},
      {{"--address", " " + key_address, "-p", "pw"},
       "",
       "no wallet found with address:  " + key_address},
      {{"--address", key_address + "00", "-p", "pw"},
       "",
       "no wallet found with address: " + key_address + "00"},
      {{"--name", "simple", "-p", "PW", "--private-key"},
       "",
       "failed to load wallet: failed to decrypt private key (wrong password?): decryption "
       "failed (wrong password?): cipher: message authentication failed"},
      // the password is needed even when no secret is asked for
      {{"--name", "hd"},
       "",
       "failed to load wallet: failed to decrypt private key (wrong password?): decryption "
       "failed (wrong password?): cipher: message authentication failed"},
  };
  ExpectRuns(home, {"export"}, cases);

  const ProcessResult missing = home.Run({"export", "--name", "nothere", "--address", key_address});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.rfind("Error: failed to load wallet: failed to read wallet file: ", 0), 0u)
      << missing.err;
}

// The type line follows the HD flag, the --mnemonic output the stored words:
// a file edited to claim HD without words shows both sides.
TEST(Export, TypeLineFollowsTheFlagAndMnemonicFollowsTheWords) {
  WalletHome home;
  const nlohmann::json fx = LoadJson(FixturePath("commands.json"));
  const std::string key_address = fx["keys"][1]["address"];
  ASSERT_EQ(home.Run({"import", "-n", "odd", "-k", fx["keys"][1]["secret"]}).status, 0);
  std::string file = ReadFile(home.WalletFile("odd"));
  const size_t at = file.find("\"is_hd\": false");
  ASSERT_NE(at, std::string::npos);
  file.replace(at, 14, "\"is_hd\": true");
  WriteFile(home.WalletFile("odd"), file);

  const ProcessResult plain = home.Run({"export", "-n", "odd"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, Header("odd", key_address) + kUseFlags +
                           "Wallet Type: HD Wallet (has mnemonic)\n" + kNeverShare);
  const ProcessResult words = home.Run({"export", "-n", "odd", "--mnemonic"});
  EXPECT_EQ(words.status, 0) << words.err;
  EXPECT_EQ(words.out, Header("odd", key_address) + kNoMnemonic + kNeverShare);
}

}  // namespace
}  // namespace korvane::test
