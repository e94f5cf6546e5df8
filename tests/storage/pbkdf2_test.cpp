#include "storage/pbkdf2.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "eth/hex.h"

namespace korvane::storage {
namespace {

std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string Derive(std::string_view password, std::string_view salt, uint32_t iterations,
                   size_t length) {
  std::vector<uint8_t> out(length);
  Pbkdf2HmacSha256(password, AsBytes(salt), iterations, out);
  return eth::ToHex(out);
}

// Published PBKDF2-HMAC-SHA256 vectors: RFC 7914 section 11 and the
// widely used SHA-256 counterparts of the RFC 6070 inputs.
TEST(Pbkdf2, PublishedVectors) {
  struct Case {
    std::string password;
    std::string salt;
    uint32_t iterations;
    size_t length;
    std::string derived;
  };
  const Case cases[] = {
      {"passwd", "salt", 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000, 64,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
      {"password", "salt", 1, 32,
       "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"password", "salt", 2, 32,
       "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
      {"password", "salt", 4096, 32,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
       "89b69d0516f829893c696226650a8687"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Derive(c.password, c.salt, c.iterations, c.length), c.derived)
        << c.password << " / " << c.salt << " / " << c.iterations;
  }
}

// OpenSSL's one-call PBKDF2 as the reference across the boundaries that the
// fast path treats specially: keys at and past the 64-byte block (hashed
// first), salts that fill the first block, several output blocks and a
// partial last one.
TEST(Pbkdf2, MatchesOpenSslOneCall) {
  const std::vector<std::string> passwords = {
      "",
      "p",
      "password",
      std::string(63, 'k'),
      std::string(64, 'k'),
      std::string(65, 'k'),
      std::string(200, '\xa5'),
      "p\xc3\xa4ssw\xc3\xb6rd with trailing space ",
  };
  std::string salt32;
  for (int i = 0; i < 32; ++i) salt32 += static_cast<char>(i * 37 + 11);
  const std::vector<std::string> salts = {
      "", "salt", salt32, std::string(55, 's'), std::string(56, 's'), std::string(100, '\x01')};
  const std::vector<uint32_t> iterations = {1, 2, 3, 1000};
  const std::vector<size_t> lengths = {1, 31, 32, 33, 64, 65, 100};
  for (const auto& password : passwords) {
    for (const auto& salt : salts) {
      for (const uint32_t c : iterations) {
        std::vector<uint8_t> expected(100);
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                    AsBytes(salt).data(), static_cast<int>(salt.size()),
                                    static_cast<int>(c), EVP_sha256(),
                                    static_cast<int>(expected.size()), expected.data()),
                  1);
        for (const size_t length : lengths) {
          // A shorter output is a prefix of a longer one.
          EXPECT_EQ(Derive(password, salt, c, length),
                    eth::ToHex(std::span(expected).first(length)))
              << "password length " << password.size() << ", salt length " << salt.size() << ", "
              << c << " iterations, " << length << " bytes";
        }
      }
    }
  }
}

// The count used for sealed secrets, checked once against OpenSSL.
TEST(Pbkdf2, HundredThousandIterationsMatchOpenSsl) {
  const std::string salt(32, '\x42');
  uint8_t expected[32];
  ASSERT_EQ(PKCS5_PBKDF2_HMAC("wallet password", 15, AsBytes(salt).data(), 32, 100000, EVP_sha256(),
                              32, expected),
            1);
  EXPECT_EQ(Derive("wallet password", salt, 100000, 32), eth::ToHex(expected));
}

}  // namespace
}  // namespace korvane::storage
