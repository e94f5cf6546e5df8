#include "eth/secp256k1.h"

#include <gtest/gtest.h>

#include <string>

#include "primitives/hex.h"
#include "support/fixtures.h"

namespace korvane::eth {
using primitives::FromHex;
using primitives::Hash;
using primitives::ToHex;

namespace {

const std::string kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

std::array<uint8_t, 32> Bytes32(const std::string& hex) {
  const auto bytes = FromHex(hex).value();
  std::array<uint8_t, 32> out{};
  EXPECT_EQ(bytes.size(), 32u) << hex;
  std::copy_n(bytes.begin(), std::min<size_t>(32, bytes.size()), out.begin());
  return out;
}

// Public keys, addresses and signatures of the digests computed by
// independent implementations (tests/node/make_signature_fixtures.mjs).
TEST(Secp256k1, MatchesReferenceKeysAndSignatures) {
  const auto cases = test::LoadJson(test::FixturePath("signatures.json"))["cases"];
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    auto key = KeyPairFromSecret(Bytes32(c["private_key"]));
    ASSERT_TRUE(key.has_value()) << key.error().message;
    EXPECT_EQ(ToHex(key->public_key.xy), c["public_key"]);
    EXPECT_EQ("0x" + ToHex(AddressOf(key->public_key)), c["address"]);

    const Hash digest = Bytes32(c["digest"]);
    const RecoverableSignature sig = SignHash(*key, digest);
    const std::string expected = c["signature"];
    EXPECT_EQ(ToHex(sig.r) + ToHex(sig.s), expected.substr(0, 128));
    EXPECT_EQ(sig.recovery_id, std::stoi(expected.substr(128), nullptr, 16));

    auto pub = RecoverPublicKey(digest, sig.r, sig.s, sig.recovery_id);
    ASSERT_TRUE(pub.has_value()) << pub.error().message;
    EXPECT_EQ(*pub, key->public_key);

    // The high-S twin with the other parity recovers the same key.
    const std::string twin = c["high_s_signature"];
    auto twin_pub = RecoverPublicKey(digest, Bytes32(twin.substr(0, 64)),
                                     Bytes32(twin.substr(64, 64)), sig.recovery_id ^ 1);
    ASSERT_TRUE(twin_pub.has_value()) << twin_pub.error().message;
    EXPECT_EQ(*twin_pub, key->public_key);
  }
}

TEST(Secp256k1, RejectsScalarsOutsideTheRange) {
  struct Case {
    std::string secret;
    std::string message;
  };
  const Case cases[] = {
      {std::string(64, '0'), "invalid private key, zero or negative"},
      {kOrder, "invalid private key, >=N"},
      {kOrder.substr(0, 63) + "2", "invalid private key, >=N"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "invalid private key, >=N"},
  };
  for (const auto& c : cases) {
    auto key = KeyPairFromSecret(Bytes32(c.secret));
    ASSERT_FALSE(key.has_value()) << c.secret;
    EXPECT_EQ(key.error().message, c.message);
  }
  EXPECT_TRUE(KeyPairFromSecret(Bytes32(kOrder.substr(0, 63) + "0")).has_value());
}

TEST(Secp256k1, RecoveryRejectsValuesOutOfRange) {
  const Hash digest = Bytes32(std::string(64, '7'));
  const auto one = Bytes32(std::string(63, '0') + "1");
  const auto zero = Bytes32(std::string(64, '0'));
  const auto order = Bytes32(kOrder);
  // A valid signature to start from.
  const auto key = KeyPairFromSecret(one).value();
  const auto sig = SignHash(key, digest);
  ASSERT_TRUE(RecoverPublicKey(digest, sig.r, sig.s, sig.recovery_id).has_value());
  EXPECT_FALSE(RecoverPublicKey(digest, zero, sig.s, sig.recovery_id).has_value());
  EXPECT_FALSE(RecoverPublicKey(digest, sig.r, zero, sig.recovery_id).has_value());
  EXPECT_FALSE(RecoverPublicKey(digest, order, sig.s, sig.recovery_id).has_value());
  EXPECT_FALSE(RecoverPublicKey(digest, sig.r, order, sig.recovery_id).has_value());
  EXPECT_FALSE(RecoverPublicKey(digest, sig.r, sig.s, -1).has_value());
  EXPECT_FALSE(RecoverPublicKey(digest, sig.r, sig.s, 4).has_value());
  // An r whose lift by N is past the field prime cannot carry bit 1.
  EXPECT_FALSE(RecoverPublicKey(digest, sig.r, sig.s, sig.recovery_id | 2).has_value());
}

TEST(Secp256k1, GeneratedKeysAreValidAndDistinct) {
  auto a = GenerateKeyPair();
  auto b = GenerateKeyPair();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(a->secret, b->secret);
  auto again = KeyPairFromSecret(a->secret.bytes().first<32>());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->public_key, a->public_key);
}

}  // namespace
}  // namespace korvane::eth
