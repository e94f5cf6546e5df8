#include "storage/crypto.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "primitives/base64.h"
#include "primitives/hex.h"

namespace korvane::storage {
using primitives::Base64Decode;
using primitives::Base64Encode;
using primitives::Bytes;

namespace {

const std::string kKeyText = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

std::string MustEncrypt(std::string_view plaintext, std::string_view password) {
  auto sealed = Encrypt(plaintext, password);
  EXPECT_TRUE(sealed.has_value()) << sealed.error().message;
  return sealed.value_or("");
}

std::vector<uint8_t> Bytes(const std::string& sealed) { return Base64Decode(sealed).value(); }

std::string Text(const std::vector<uint8_t>& bytes) { return Base64Encode(bytes); }

void ExpectAuthenticationFailure(const Result<platform::Secret>& opened) {
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().message,
            "decryption failed (wrong password?): cipher: message authentication failed");
  ASSERT_NE(opened.error().Cause(), nullptr);
  EXPECT_EQ(opened.error().Cause()->message, "cipher: message authentication failed");
  EXPECT_EQ(opened.error().Cause()->Cause(), nullptr);
}

// The layout is opened here with OpenSSL's own one-call PBKDF2 and AES-GCM,
// independently of Decrypt: salt 32 | nonce 12 | ciphertext | tag 16.
std::string OpenIndependently(const std::string& sealed, const std::string& password) {
  const auto bytes = Bytes(sealed);
  EXPECT_GE(bytes.size(), 60u);
  uint8_t key[32];
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes.data(), 32,
                              100000, EVP_sha256(), sizeof key, key),
            1);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const size_t n = bytes.size() - 60;
  std::string out(n, '\0');
  int len = 0;
  int ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, bytes.data() + 32);
  if (n > 0) {
    ok &= EVP_DecryptUpdate(ctx, reinterpret_cast<uint8_t*>(out.data()), &len, bytes.data() + 44,
                            static_cast<int>(n));
  }
  ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16,
                            const_cast<uint8_t*>(bytes.data() + 44 + n));
  ok &= EVP_DecryptFinal_ex(ctx, reinterpret_cast<uint8_t*>(out.data()) + len, &len);
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(ok, 1) << "the sealed text does not open with the documented layout";
  return out;
}

TEST(SealedSecrets, LayoutOpensWithAnIndependentImplementation) {
  for (const std::string& plaintext : {std::string(), kKeyText, std::string("\0\xff binary", 9)}) {
    for (const std::string& password :
         {std::string(), std::string("pässwörd"), std::string(100, 'p')}) {
      const std::string sealed = MustEncrypt(plaintext, password);
      EXPECT_EQ(OpenIndependently(sealed, password), plaintext);
    }
  }
}

TEST(SealedSecrets, SizesOfTheSealedText) {
  const std::string key_sealed = MustEncrypt(kKeyText, "pw");
  EXPECT_EQ(key_sealed.size(), 168u);
  EXPECT_TRUE(key_sealed.ends_with("==")) << key_sealed;
  EXPECT_EQ(Bytes(key_sealed).size(), 124u);
  const std::string empty_sealed = MustEncrypt("", "pw");
  EXPECT_EQ(empty_sealed.size(), 80u);
  EXPECT_EQ(Decrypt(empty_sealed, "pw").value().view(), "");
  for (size_t n : {1u, 2u, 3u, 100u}) {
    EXPECT_EQ(MustEncrypt(std::string(n, 'a'), "pw").size(), 4 * ((60 + n + 2) / 3)) << n;
  }
}

TEST(SealedSecrets, SealingTwiceGivesDifferentTextsThatBothOpen) {
  const std::string first = MustEncrypt(kKeyText, "password");
  const std::string second = MustEncrypt(kKeyText, "password");
  EXPECT_NE(first, second);
  const auto a = Bytes(first);
  const auto b = Bytes(second);
  // Fresh salt and fresh nonce each time.
  EXPECT_NE(std::vector(a.begin(), a.begin() + 32), std::vector(b.begin(), b.begin() + 32));
  EXPECT_NE(std::vector(a.begin() + 32, a.begin() + 44),
            std::vector(b.begin() + 32, b.begin() + 44));
  EXPECT_EQ(Decrypt(first, "password").value().view(), kKeyText);
  EXPECT_EQ(Decrypt(second, "password").value().view(), kKeyText);
}

TEST(SealedSecrets, WrongPasswordsFail) {
  const std::string empty_pw = MustEncrypt(kKeyText, "");
  EXPECT_EQ(Decrypt(empty_pw, "").value().view(), kKeyText);
  ExpectAuthenticationFailure(Decrypt(empty_pw, "x"));
  ExpectAuthenticationFailure(Decrypt(empty_pw, " "));

  const std::string sealed = MustEncrypt(kKeyText, "secret");
  ExpectAuthenticationFailure(Decrypt(sealed, "secret "));
  ExpectAuthenticationFailure(Decrypt(sealed, " secret"));
  ExpectAuthenticationFailure(Decrypt(sealed, "Secret"));
  ExpectAuthenticationFailure(Decrypt(sealed, ""));
  EXPECT_EQ(Decrypt(sealed, "secret").value().view(), kKeyText);
}

TEST(SealedSecrets, AnyAlteredByteFails) {
  const std::string sealed = MustEncrypt("short secret", "pw");
  const auto bytes = Bytes(sealed);
  ASSERT_EQ(bytes.size(), 72u);
  // First and last byte of salt, nonce, ciphertext and tag, and a middle one.
  for (size_t i : {0u, 31u, 32u, 43u, 44u, 50u, 55u, 56u, 64u, 71u}) {
    auto altered = bytes;
    altered[i] ^= 0x01;
    ExpectAuthenticationFailure(Decrypt(Text(altered), "pw"));
  }
  // Cutting the tag short, or dropping it entirely, fails the same way.
  for (size_t keep : {71u, 60u, 59u, 45u, 44u}) {
    ExpectAuthenticationFailure(
        Decrypt(Text(std::vector(bytes.begin(), bytes.begin() + static_cast<long>(keep))), "pw"));
  }
  // Appending a byte moves the tag.
  auto longer = bytes;
  longer.push_back(0);
  ExpectAuthenticationFailure(Decrypt(Text(longer), "pw"));
}

TEST(SealedSecrets, TextsUnder44BytesAreTooShort) {
  for (size_t n : {0u, 1u, 2u, 3u, 30u, 43u}) {
    auto opened = Decrypt(Text(std::vector<uint8_t>(n, 7)), "pw");
    ASSERT_FALSE(opened.has_value()) << n;
    EXPECT_EQ(opened.error().message, "ciphertext too short");
    EXPECT_EQ(opened.error().Cause(), nullptr);
  }
  EXPECT_EQ(Decrypt("\r\n\n", "pw").error().message, "ciphertext too short");
}

TEST(SealedSecrets, BadBase64IsReportedWithItsOffset) {
  const std::string sealed = MustEncrypt(kKeyText, "pw");
  struct Case {
    std::string text;
    std::string cause;
  };
  const Case cases[] = {
      {" " + sealed, "illegal base64 data at input byte 0"},
      {sealed.substr(0, 10) + "-" + sealed.substr(10), "illegal base64 data at input byte 10"},
      {sealed.substr(0, 20) + "_" + sealed.substr(20), "illegal base64 data at input byte 20"},
      {sealed + " ", "illegal base64 data at input byte 168"},
      // The last group without its pads.
      {sealed.substr(0, 166), "illegal base64 data at input byte 164"},
      {sealed.substr(0, 167), "illegal base64 data at input byte 167"},
      {sealed + "QUJD", "illegal base64 data at input byte 168"},
  };
  for (const auto& c : cases) {
    auto opened = Decrypt(c.text, "pw");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message, "failed to decode base64: " + c.cause);
    ASSERT_NE(opened.error().Cause(), nullptr);
    EXPECT_EQ(opened.error().Cause()->message, c.cause);
  }
}

TEST(SealedSecrets, LineBreaksAnywhereAreSkipped) {
  const std::string sealed = MustEncrypt(kKeyText, "pw");
  std::string wrapped;
  for (size_t i = 0; i < sealed.size(); ++i) {
    wrapped += sealed[i];
    if (i % 7 == 0) wrapped += "\r\n";
    if (i % 11 == 0) wrapped += "\n";
  }
  EXPECT_EQ(Decrypt("\n" + wrapped + "\r\n", "pw").value().view(), kKeyText);
}

TEST(SealedSecrets, PlaintextIsOpaqueBytes) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string sealed = MustEncrypt(all, "pw");
  EXPECT_EQ(Decrypt(sealed, "pw").value().view(), all);
}

}  // namespace
}  // namespace korvane::storage
