#include "primitives/scrypt.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "primitives/hex.h"
#include "primitives/keccak.h"
#include "support/fixtures.h"

namespace korvane::primitives {
namespace {

std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Scrypt, Rfc7914Vectors) {
  const auto vectors = test::LoadJson(test::VectorPath("scrypt-rfc7914.json"));
  ASSERT_EQ(vectors.size(), 4u);
  for (const auto& v : vectors) {
    const std::string password = v["password"];
    const std::string salt = v["salt"];
    const uint64_t n = v["n"];
    SCOPED_TRACE("n=" + std::to_string(n));
    std::vector<uint8_t> out(v["dklen"].get<size_t>());
    ASSERT_TRUE(Scrypt(AsBytes(password), AsBytes(salt), n, v["r"], v["p"], out).has_value());
    EXPECT_EQ(ToHex(out), v["derived"].get<std::string>());
  }
}

// The published keystore with n=262144, r=1, p=8: its MAC is the Keccak-256
// of the derived key's second half and the ciphertext.
TEST(Scrypt, Web3SecretStorageVector) {
  const auto v = test::LoadJson(test::VectorPath("web3-secret-storage-v3.json"))["scrypt_v3_r1_p8"];
  const auto& crypto = v["json"]["crypto"];
  const auto& params = crypto["kdfparams"];
  const std::string password = v["password"];
  const auto salt = FromHex(params["salt"].get<std::string>());
  const auto ciphertext = FromHex(crypto["ciphertext"].get<std::string>());
  ASSERT_TRUE(salt && ciphertext);
  std::vector<uint8_t> key(params["dklen"].get<size_t>());
  ASSERT_TRUE(Scrypt(AsBytes(password), *salt, params["n"], params["r"], params["p"], key));
  std::vector<uint8_t> mac_input(key.begin() + 16, key.end());
  mac_input.insert(mac_input.end(), ciphertext->begin(), ciphertext->end());
  EXPECT_EQ(ToHex(Keccak(std::span<const uint8_t>(mac_input))), crypto["mac"].get<std::string>());
}

// Shapes the published vectors leave out, each against libsodium's
// independent implementation: several lanes, the smallest and large block
// sizes, output lengths that end inside a PBKDF2 block, empty inputs, and a
// password longer than an HMAC block (which HMAC hashes first).
TEST(Scrypt, AgreesWithLibsodiumOnEdgeShapes) {
  ASSERT_GE(sodium_init(), 0);
  struct Case {
    std::string password;
    std::string salt;
    uint64_t n;
    uint32_t r;
    uint32_t p;
    size_t dklen;
  };
  const std::string long_password(200, 'k');
  const Case cases[] = {
      {"pw", "salt", 2, 1, 1, 32},
      {"pw", "salt", 1024, 1, 1, 32},
      {"pw", "salt", 64, 1, 7, 32},
      {"pw", "salt", 16, 3, 5, 32},
      {"pw", "salt", 128, 33, 1, 32},
      {"pw", "salt", 8, 128, 2, 48},
      {"pw", "salt", 256, 8, 1, 1},
      {"pw", "salt", 256, 8, 1, 17},
      {"pw", "salt", 256, 8, 1, 33},
      {"pw", "salt", 256, 8, 1, 100},
      {"", "salt", 256, 2, 2, 32},
      {"pw", "", 256, 2, 2, 32},
      {"", "", 2, 1, 1, 32},
      {long_password, "salt", 512, 4, 3, 64},
      {"pw", long_password, 32, 1, 1, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.n) + " r=" + std::to_string(c.r) +
                 " p=" + std::to_string(c.p) + " dklen=" + std::to_string(c.dklen) +
                 " password size=" + std::to_string(c.password.size()) +
                 " salt size=" + std::to_string(c.salt.size()));
    std::vector<uint8_t> ours(c.dklen);
    ASSERT_TRUE(Scrypt(AsBytes(c.password), AsBytes(c.salt), c.n, c.r, c.p, ours));
    // libsodium wants valid pointers even for empty inputs.
    const uint8_t empty = 0;
    std::vector<uint8_t> theirs(c.dklen);
    ASSERT_EQ(crypto_pwhash_scryptsalsa208sha256_ll(
                  c.password.empty() ? &empty : AsBytes(c.password).data(), c.password.size(),
                  c.salt.empty() ? &empty : AsBytes(c.salt).data(), c.salt.size(), c.n, c.r, c.p,
                  theirs.data(), theirs.size()),
              0);
    EXPECT_EQ(ToHex(ours), ToHex(theirs));
  }
}

TEST(Scrypt, RefusesParametersItCannotRun) {
  std::vector<uint8_t> out(32);
  struct Case {
    uint64_t n;
    uint32_t r;
    uint32_t p;
    std::string error;
  };
  const Case cases[] = {
      {0, 1, 1, "scrypt: N must be > 1 and a power of 2"},
      {1, 1, 1, "scrypt: N must be > 1 and a power of 2"},
      {1000, 1, 1, "scrypt: N must be > 1 and a power of 2"},
      {16, 0, 1, "scrypt: r and p must not be 0"},
      {16, 1, 0, "scrypt: r and p must not be 0"},
      // A table of 2^60 * 128 bytes does not fit in the address space.
      {uint64_t{1} << 60, 1, 1, "scrypt: parameters are too large"},
  };
  for (const auto& c : cases) {
    const auto result = Scrypt(AsBytes("pw"), AsBytes("salt"), c.n, c.r, c.p, out);
    ASSERT_FALSE(result.has_value()) << c.n << " " << c.r << " " << c.p;
    EXPECT_EQ(result.error().message, c.error);
  }
}

}  // namespace
}  // namespace korvane::primitives
