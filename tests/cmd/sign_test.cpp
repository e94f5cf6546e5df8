#include <algorithm>
#include <cctype>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expected_runs.h"
#include "support/fixtures.h"
#include "support/wallet_home.h"

namespace korvane::test {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Report(const std::string& wallet, const std::string& typed_address,
                   const std::string& message, const std::string& signature, bool verified) {
  return "\n✍️  Message Signed\nWallet:    " + wallet + "\nAddress:   " + typed_address +
         "\nMessage:   " + message + "\n\nSignature:\n" + signature + "\n" +
         (verified ? "\n✅ Signature verified successfully\n"
                   : "\n⚠️  Signature verification failed\n");
}

class Sign : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < fx["keys"].size(); ++i) {
      const std::string name = "k" + std::to_string(i);
      ASSERT_EQ(home.Run({"import", "-n", name, "-k", fx["keys"][i]["secret"], "-p", "pw"}).status,
                0);
    }
  }
  nlohmann::json fx = LoadJson(FixturePath("commands.json"));
  WalletHome home;
};

// Signatures equal the reference ones (Keccak-256 of the raw bytes, RFC 6979,
// low S), whatever letter case the address is typed in.
TEST_F(Sign, MatchesReferenceSignatures) {
  for (const nlohmann::json& s : fx["signatures"]) {
    const std::string address = s["address"];
    const std::string message = s["message"];
    size_t index = 0;
    while (fx["keys"][index]["address"] != address) ++index;
    const std::string wallet = "k" + std::to_string(index);
    for (const std::string& typed : {address, Lower(address), "0X" + Lower(address).substr(2)}) {
      const ProcessResult r = home.Run({"sign", "-a", typed, "-m", message, "-p", "pw"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, Report(wallet, typed, message, s["signature"], true)) << message;
    }
  }
}

TEST_F(Sign, Failures) {
  const std::string address = fx["keys"][0]["address"];
  const ExpectedRun cases[] = {
      {{"--address", "", "--message", ""}, "", "address is required (--address)"},
      {{"--address", address, "--message", ""}, "", "message is required (--message)"},
      {{"-a", address.substr(2), "-m", "hi", "-p", "pw"},
       "",
       "no wallet found with address: " + address.substr(2)},
      {{"-a", "0x" + std::string(40, '0'), "-m", "hi"},
       "",
       "no wallet found with address: 0x" + std::string(40, '0')},
      {{"-a", address, "-m", "hi"},
       "",
       "failed to load wallet: failed to decrypt private key (wrong password?): decryption failed "
       "(wrong password?): cipher: message authentication failed"},
      {{"-a", address, "-m", "hi", "-p", "pw "},
       "",
       "failed to load wallet: failed to decrypt private key (wrong password?): decryption failed "
       "(wrong password?): cipher: message authentication failed"},
  };
  ExpectRuns(home, {"sign"}, cases);
}

TEST(SignWithoutStore, UnknownAddressWhenTheDirectoryIsMissing) {
  WalletHome home;
  const ProcessResult r = home.Run({"sign", "-a", "0xabc", "-m", "hi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(ErrorMentionedTwice(r.err, "no wallet found with address: 0xabc")) << r.err;
}

// A file whose recorded address was changed by hand is found by that address
// and signs with its stored key; the check then fails, which is reported by
// its line only.
TEST_F(Sign, EditedAddressSignsButFailsTheCheck) {
  const std::string real = fx["keys"][0]["address"];
  const std::string other = fx["keys"][2]["address"];
  ASSERT_EQ(home.Run({"delete", "-n", "k2", "--force"}).status, 0);
  std::string file = ReadFile(home.WalletFile("k0"));
  const size_t at = file.find(real);
  ASSERT_NE(at, std::string::npos);
  file.replace(at, real.size(), other);
  WriteFile(home.WalletFile("k0"), file);

  const nlohmann::json* reference = nullptr;
  for (const nlohmann::json& s : fx["signatures"]) {
    if (s["address"] == real) reference = &s;
  }
  ASSERT_NE(reference, nullptr);
  const std::string message = (*reference)["message"];
  const ProcessResult r = home.Run({"sign", "-a", other, "-m", message, "-p", "pw"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Report("k0", other, message, (*reference)["signature"], false));
}

}  // namespace
}  // namespace korvane::test
