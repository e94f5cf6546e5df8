#include "crypto/crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "eth/address.h"
#include "primitives/hex.h"
#include "support/fixtures.h"

namespace korvane::crypto {
namespace {

const std::string kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
const std::string kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

eth::KeyPair MustKey(const std::string& hex) {
  auto key = HexToPrivateKey(hex);
  EXPECT_TRUE(key.has_value()) << hex << ": " << key.error().message;
  return key ? std::move(*key) : eth::KeyPair{};
}

// Signatures, keys and addresses computed by independent implementations
// (see tests/node/make_signature_fixtures.mjs).
class SignatureFixtures : public ::testing::Test {
 protected:
  nlohmann::json cases = test::LoadJson(test::FixturePath("signatures.json"))["cases"];
};

TEST_F(SignatureFixtures, SignMessageMatchesReferenceByteForByte) {
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string message = c["message"];
    ASSERT_EQ(primitives::ToHex(
                  std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size())),
              c["message_hex"]);
    const auto key = MustKey(c["private_key"]);
    EXPECT_EQ(primitives::ToHex(key.public_key.xy), c["public_key"]);
    auto sig = SignMessage(key, message);
    ASSERT_TRUE(sig.has_value()) << sig.error().message;
    EXPECT_EQ(*sig, c["signature"])
        << "key " << c["private_key"] << " message " << c["message_hex"];
  }
}

TEST_F(SignatureFixtures, VerifyAcceptsReferenceSignaturesInEveryForm) {
  for (const auto& c : cases) {
    const std::string message = c["message"];
    const std::string address = c["address"];
    const std::string sig = c["signature"];
    const std::string high_s = c["high_s_signature"];
    const std::string v = sig.substr(128);
    ASSERT_TRUE(v == "00" || v == "01") << sig;
    const std::string plus27 = sig.substr(0, 128) + (v == "00" ? "1b" : "1c");
    const std::string checksummed = eth::AddressText(eth::ParseAddress(address));
    for (const std::string& form : {sig, plus27, high_s, Upper(sig)}) {
      for (const std::string& addr :
           {address, checksummed, address.substr(2), Upper(address.substr(2))}) {
        auto ok = VerifySignature(addr, message, form);
        ASSERT_TRUE(ok.has_value()) << ok.error().message;
        EXPECT_TRUE(*ok) << "address " << addr << " signature " << form;
      }
    }
  }
}

TEST_F(SignatureFixtures, VerifyAnswersFalseForAnotherAddressOrMessage) {
  const auto& c = cases.at(1);
  const std::string message = c["message"];
  const std::string sig = c["signature"];
  const std::string other_address = cases.back()["address"];
  ASSERT_NE(other_address, c["address"]);
  for (const auto& [address, msg] :
       std::initializer_list<std::pair<std::string, std::string>>{{other_address, message},
                                                                  {c["address"], message + " "},
                                                                  {"", message},
                                                                  {"not an address", message},
                                                                  {"0x", message}}) {
    auto ok = VerifySignature(address, msg, sig);
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_FALSE(*ok) << "address '" << address << "' message '" << msg << "'";
  }
}

TEST_F(SignatureFixtures, KeyTextRoundTripsInEveryAcceptedForm) {
  for (const auto& c : cases) {
    const std::string hex = c["private_key"];
    const auto key = MustKey(hex);
    EXPECT_EQ(PrivateKeyToHex(MustKey(hex)).view(), hex);
    EXPECT_EQ(MustKey("0x" + hex), key);
    EXPECT_EQ(MustKey(Upper(hex)), key);
    EXPECT_EQ(MustKey("0x" + Upper(hex)), key);
  }
}

TEST(PrivateKeyToHex, KeepsLeadingZerosAndGivesEmptyForNoKey) {
  const std::string hex = "000000000000000000000000000000000000000000000000000000000000abcd";
  EXPECT_EQ(PrivateKeyToHex(MustKey(hex)).view(), hex);
  EXPECT_EQ(PrivateKeyToHex(std::nullopt).view(), "");
}

TEST(HexToPrivateKey, RejectsBadTextsWithTheirMessages) {
  const std::string valid = kKeyHex;
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "invalid length, need 256 bits"},
      {"0x", "invalid length, need 256 bits"},
      {"x", "invalid hex character 'x' in private key"},
      {"00", "invalid length, need 256 bits"},
      {valid + "00", "invalid length, need 256 bits"},
      {"0x" + valid + "00", "invalid length, need 256 bits"},
      {valid.substr(1), "invalid hex data for private key"},
      {"0x" + valid.substr(1), "invalid hex data for private key"},
      {"0", "invalid hex data for private key"},
      // Only a lower-case prefix is dropped.
      {"0X" + valid, "invalid hex character 'X' in private key"},
      {"0x0x" + valid, "invalid hex character 'x' in private key"},
      // The first bad character is named before any length test, including
      // the lone last character of an odd-length text.
      {valid.substr(1) + "g", "invalid hex character 'g' in private key"},
      {"g" + valid.substr(1), "invalid hex character 'g' in private key"},
      {valid.substr(0, 10) + "zq" + valid.substr(12), "invalid hex character 'z' in private key"},
      {valid.substr(0, 11) + "q" + valid.substr(12), "invalid hex character 'q' in private key"},
      {valid.substr(0, 62) + " ", "invalid hex character ' ' in private key"},
      {" " + valid, "invalid hex character ' ' in private key"},
      {valid + "\n", "invalid hex character '\\n' in private key"},
      {"ab'", "invalid hex character '\\'' in private key"},
      {std::string("ab\0cd", 5), "invalid hex character '\\x00' in private key"},
      {"ab\x7f", "invalid hex character '\\x7f' in private key"},
      // A byte of a multi-byte character is shown as the code point of that
      // byte value.
      {"ab\xc3\xa9", "invalid hex character '\u00c3' in private key"},
      {"\xff", "invalid hex character '\u00ff' in private key"},
      {std::string(64, '0'), "invalid private key, zero or negative"},
      {"0x" + std::string(64, '0'), "invalid private key, zero or negative"},
      {kOrder, "invalid private key, >=N"},
      {Upper(kOrder), "invalid private key, >=N"},
      {kOrder.substr(0, 63) + "2", "invalid private key, >=N"},
      {std::string(64, 'f'), "invalid private key, >=N"},
  };
  for (const auto& c : cases) {
    auto key = HexToPrivateKey(c.text);
    ASSERT_FALSE(key.has_value()) << "accepted " << c.text;
    EXPECT_EQ(key.error().message, c.message) << "text '" << c.text << "'";
    EXPECT_EQ(key.error().Cause(), nullptr);
  }
}

TEST(HexToPrivateKey, AcceptsTheEndsOfTheRange) {
  const std::string one = std::string(63, '0') + "1";
  const std::string n_minus_1 = kOrder.substr(0, 63) + "0";
  EXPECT_EQ(PrivateKeyToHex(MustKey(one)).view(), one);
  EXPECT_EQ(PrivateKeyToHex(MustKey(n_minus_1)).view(), n_minus_1);
}

TEST(SignMessage, IsDeterministicLowerCaseAndLowS) {
  const auto key = MustKey(kKeyHex);
  // N/2, the largest S a signature may carry.
  const std::string half = "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";
  for (const std::string message : {"", "a", "same text", "\xff\xfe not UTF-8"}) {
    auto first = SignMessage(key, message);
    auto second = SignMessage(key, message);
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(*first, *second);
    ASSERT_EQ(first->size(), 130u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
    EXPECT_LE(first->substr(64, 64), half);
    auto ok = VerifySignature(eth::AddressText(eth::AddressOf(key.public_key)), message, *first);
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
  }
}

TEST(SignMessage, RefusesAHandMadeKeyOutsideTheRange) {
  for (const std::string& hex : {std::string(64, '0'), kOrder, std::string(64, 'f')}) {
    eth::KeyPair key;
    const auto bytes = primitives::FromHex(hex).value();
    key.secret = platform::Secret(bytes);
    auto sig = SignMessage(key, "message");
    ASSERT_FALSE(sig.has_value()) << hex;
    EXPECT_EQ(sig.error().message, "failed to sign: invalid private key");
    ASSERT_NE(sig.error().Cause(), nullptr);
    EXPECT_EQ(sig.error().Cause()->message, "invalid private key");
  }
}

TEST(VerifySignature, ReducesTheRecoveryIdModulo27) {
  const auto key = MustKey(kKeyHex);
  const std::string address = eth::AddressText(eth::AddressOf(key.public_key));
  const std::string sig = SignMessage(key, "recovery id").value();
  const int v = std::stoi(sig.substr(128), nullptr, 16);
  ASSERT_TRUE(v == 0 || v == 1);
  for (int byte = 0; byte < 256; ++byte) {
    const std::string form =
        sig.substr(0, 128) + primitives::ToHex(std::array{static_cast<uint8_t>(byte)});
    auto ok = VerifySignature(address, "recovery id", form);
    const int rem = byte % 27;
    if (rem > 1) {
      ASSERT_FALSE(ok.has_value()) << byte;
      EXPECT_EQ(ok.error().message, "invalid recovery id: " + std::to_string(rem));
      continue;
    }
    // The other parity recovers some other key (or none at all).
    if (rem == v) {
      ASSERT_TRUE(ok.has_value()) << byte << ": " << ok.error().message;
      EXPECT_TRUE(*ok) << byte;
    } else {
      EXPECT_FALSE(ok.has_value() && *ok) << byte;
    }
  }
}

TEST(VerifySignature, ReportsMalformedSignatures) {
  const auto key = MustKey(kKeyHex);
  const std::string sig = SignMessage(key, "m").value();
  const std::string rs = sig.substr(0, 128);
  const std::string zero32(64, '0');
  struct Case {
    std::string signature;
    std::string message;  // the whole message, or its prefix when it ends in ": "
  };
  const Case cases[] = {
      {"0x" + sig, "invalid signature hex: "},
      {sig.substr(1), "invalid signature hex: "},
      {sig.substr(0, 129) + "g", "invalid signature hex: "},
      {sig + " ", "invalid signature hex: "},
      {"", "invalid signature length: 0"},
      {sig.substr(0, 128), "invalid signature length: 64"},
      {sig + "00", "invalid signature length: 66"},
      {rs + "02", "invalid recovery id: 2"},
      {rs + "1d", "invalid recovery id: 2"},
      {rs + "03", "invalid recovery id: 3"},
      {rs + "ff", "invalid recovery id: 12"},
      {rs + "1a", "invalid recovery id: 26"},
      // R and S must each lie in 1..N-1.
      {zero32 + sig.substr(64, 64) + "00", "failed to recover public key: "},
      {sig.substr(0, 64) + zero32 + "00", "failed to recover public key: "},
      {kOrder + sig.substr(64, 64) + "00", "failed to recover public key: "},
      {sig.substr(0, 64) + kOrder + "01", "failed to recover public key: "},
      {std::string(128, 'f') + "00", "failed to recover public key: "},
  };
  for (const auto& c : cases) {
    auto ok = VerifySignature("0x0000000000000000000000000000000000000000", "m", c.signature);
    ASSERT_FALSE(ok.has_value()) << c.signature;
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(ok.error().message.starts_with(c.message)) << ok.error().message;
      ASSERT_NE(ok.error().Cause(), nullptr);
      EXPECT_EQ(ok.error().message, c.message + ok.error().Cause()->message);
    } else {
      EXPECT_EQ(ok.error().message, c.message);
      EXPECT_EQ(ok.error().Cause(), nullptr);
    }
  }
}

// An R that is a valid scalar but no point's x-coordinate cannot recover a
// key: the error, not an answer, comes back.
TEST(VerifySignature, FailsWhenNoKeyRecovers) {
  // x = 5 is not the x-coordinate of a secp256k1 point (5^3 + 7 = 132 is not
  // a square modulo p).
  const std::string r = std::string(63, '0') + "5";
  const std::string s = std::string(63, '0') + "1";
  auto ok = VerifySignature("0x00", "m", r + s + "00");
  ASSERT_FALSE(ok.has_value());
  EXPECT_TRUE(ok.error().message.starts_with("failed to recover public key: "))
      << ok.error().message;
}

}  // namespace
}  // namespace korvane::crypto
