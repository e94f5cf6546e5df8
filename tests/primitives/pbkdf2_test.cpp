#include "primitives/pbkdf2.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "primitives/hex.h"

namespace korvane::primitives {
namespace {

std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

using Pbkdf2 = void (*)(std::string_view, std::span<const uint8_t>, uint32_t, std::span<uint8_t>);

std::string Derive(std::string_view password, std::string_view salt, uint32_t iterations,
                   size_t length, Pbkdf2 pbkdf2 = &Pbkdf2HmacSha256) {
  std::vector<uint8_t> out(length);
  pbkdf2(password, AsBytes(salt), iterations, out);
  return primitives::ToHex(out);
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

// PBKDF2-HMAC-SHA512 vectors as published alongside the SHA-256 ones above
// (the same inputs), confirmed with the openssl and node command lines.
TEST(Pbkdf2, PublishedSha512Vectors) {
  struct Case {
    std::string password;
    std::string salt;
    uint32_t iterations;
    std::string derived;
  };
  const Case cases[] = {
      {"password", "salt", 1,
       "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252"
       "c02d470a285a0501bad999bfe943c08f050235d7d68b1da55e63f73b60a57fce"},
      {"password", "salt", 2,
       "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53c"
       "f76cab2868a39b9f7840edce4fef5a82be67335c77a6068e04112754f27ccf4e"},
      {"password", "salt", 4096,
       "d197b1b33db0143e018b12f3d1d1479e6cdebdcc97c5c0f87f6902e072f457b5"
       "143f30602641b3d55cd335988cb36b84376060ecd532e039b742a239434af2d5"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "8c0511f4c6e597c6ac6315d8f0362e225f3c501495ba23b868c005174dc4ee71"
       "115b59f9e60cd9532fa33e0f75aefe30225c583a186cd82bd4daea9724a3d3b8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Derive(c.password, c.salt, c.iterations, 64, &Pbkdf2HmacSha512), c.derived)
        << c.password << " / " << c.salt << " / " << c.iterations;
  }
}

// OpenSSL's one-call PBKDF2 as the reference across the boundaries that the
// fast path treats specially: keys at and past the hash's block (hashed
// first), salts that fill the first block, several output blocks and a
// partial last one.
TEST(Pbkdf2, MatchesOpenSslOneCall) {
  struct Hash {
    const char* name;
    Pbkdf2 ours;
    const EVP_MD* reference;
    size_t block;
  };
  const Hash hashes[] = {{"SHA-256", &Pbkdf2HmacSha256, EVP_sha256(), 64},
                         {"SHA-512", &Pbkdf2HmacSha512, EVP_sha512(), 128}};
  for (const auto& hash : hashes) {
    const size_t b = hash.block;
    const std::vector<std::string> passwords = {
        "",
        "p",
        "password",
        std::string(b - 1, 'k'),
        std::string(b, 'k'),
        std::string(b + 1, 'k'),
        std::string(300, '\xa5'),
        "p\xc3\xa4ssw\xc3\xb6rd with trailing space ",
    };
    std::string salt32;
    for (int i = 0; i < 32; ++i) salt32 += static_cast<char>(i * 37 + 11);
    // Salt plus the 4-byte block index just below, at and above one block.
    const std::vector<std::string> salts = {"",
                                            "salt",
                                            salt32,
                                            std::string(b - 9, 's'),
                                            std::string(b - 8, 's'),
                                            std::string(b + 40, '\x01')};
    const std::vector<uint32_t> iterations = {1, 2, 3, 1000};
    const std::vector<size_t> lengths = {1, 31, 32, 33, 63, 64, 65, 130};
    for (const auto& password : passwords) {
      for (const auto& salt : salts) {
        for (const uint32_t c : iterations) {
          std::vector<uint8_t> expected(130);
          ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                      AsBytes(salt).data(), static_cast<int>(salt.size()),
                                      static_cast<int>(c), hash.reference,
                                      static_cast<int>(expected.size()), expected.data()),
                    1);
          for (const size_t length : lengths) {
            // A shorter output is a prefix of a longer one.
            EXPECT_EQ(Derive(password, salt, c, length, hash.ours),
                      primitives::ToHex(std::span(expected).first(length)))
                << hash.name << ", password length " << password.size() << ", salt length "
                << salt.size() << ", " << c << " iterations, " << length << " bytes";
          }
        }
      }
    }
  }
}

// SHA-256 itself, on the FIPS 180-2 examples.
TEST(Sha256, PublishedExamples) {
  EXPECT_EQ(primitives::ToHex(Sha256(AsBytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(primitives::ToHex(Sha256(AsBytes(""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(primitives::ToHex(
                Sha256(AsBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// The count used for sealed secrets, checked once against OpenSSL.
TEST(Pbkdf2, HundredThousandIterationsMatchOpenSsl) {
  const std::string salt(32, '\x42');
  uint8_t expected[32];
  ASSERT_EQ(PKCS5_PBKDF2_HMAC("wallet password", 15, AsBytes(salt).data(), 32, 100000, EVP_sha256(),
                              32, expected),
            1);
  EXPECT_EQ(Derive("wallet password", salt, 100000, 32), primitives::ToHex(expected));
}

}  // namespace
}  // namespace korvane::primitives
