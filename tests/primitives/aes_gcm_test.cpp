#include "primitives/aes_gcm.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "primitives/hex.h"

namespace korvane::primitives {
namespace {

std::vector<uint8_t> Hex(std::string_view text) { return primitives::FromHex(text).value(); }

std::vector<GcmBackend> Backends() {
  std::vector<GcmBackend> out = {GcmBackend::kOpenSsl};
  if (GcmBackendAvailable(GcmBackend::kSodium)) out.push_back(GcmBackend::kSodium);
  return out;
}

const char* Name(GcmBackend backend) {
  return backend == GcmBackend::kSodium ? "libsodium" : "OpenSSL";
}

struct Vector {
  std::string key;
  std::string nonce;
  std::string plaintext;
  std::string ciphertext;
  std::string tag;
};

// The AES-256 cases without associated data from the published GCM test
// vectors (test cases 13, 14 and 15), confirmed with node:crypto.
const Vector kVectors[] = {
    {std::string(64, '0'), std::string(24, '0'), "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {std::string(64, '0'), std::string(24, '0'), "00000000000000000000000000000000",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
};

TEST(AesGcm, PublishedVectorsOnEveryBackend) {
  for (const GcmBackend backend : Backends()) {
    for (const auto& v : kVectors) {
      const auto key = Hex(v.key);
      const auto nonce = Hex(v.nonce);
      const auto plaintext = Hex(v.plaintext);
      std::vector<uint8_t> ciphertext(plaintext.size());
      std::array<uint8_t, 16> tag{};
      ASSERT_TRUE(AesGcmSeal(backend, std::span<const uint8_t, 32>(key),
                             std::span<const uint8_t, 12>(nonce), plaintext, ciphertext, tag))
          << Name(backend);
      EXPECT_EQ(primitives::ToHex(ciphertext), v.ciphertext) << Name(backend);
      EXPECT_EQ(primitives::ToHex(tag), v.tag) << Name(backend);

      std::vector<uint8_t> opened(ciphertext.size());
      EXPECT_TRUE(AesGcmOpen(backend, std::span<const uint8_t, 32>(key),
                             std::span<const uint8_t, 12>(nonce), ciphertext, tag, opened))
          << Name(backend);
      EXPECT_EQ(opened, plaintext) << Name(backend);
    }
  }
}

// A changed byte anywhere fails on every backend and leaves nothing of the
// would-be plaintext behind.
TEST(AesGcm, TamperingFailsAndWipes) {
  const auto& v = kVectors[2];
  const auto key = Hex(v.key);
  const auto nonce = Hex(v.nonce);
  const auto ciphertext = Hex(v.ciphertext);
  const auto tag = Hex(v.tag);
  struct Change {
    const char* what;
    size_t index;
  };
  for (const GcmBackend backend : Backends()) {
    for (const Change change :
         {Change{"key", 0}, Change{"nonce", 11}, Change{"ciphertext", 63}, Change{"tag", 15}}) {
      auto k = key;
      auto n = nonce;
      auto c = ciphertext;
      auto t = tag;
      const std::string what = change.what;
      auto& target = what == "key" ? k : what == "nonce" ? n : what == "ciphertext" ? c : t;
      target[change.index] ^= 0x01;
      std::vector<uint8_t> opened(c.size(), 0xaa);
      EXPECT_FALSE(AesGcmOpen(backend, std::span<const uint8_t, 32>(k),
                              std::span<const uint8_t, 12>(n), c, std::span<const uint8_t, 16>(t),
                              opened))
          << Name(backend) << ", changed " << what;
      EXPECT_EQ(opened, std::vector<uint8_t>(c.size(), 0)) << Name(backend) << ", changed " << what;
    }
  }
}

// What one backend seals the other opens, for lengths around the AES block.
TEST(AesGcm, BackendsAgree) {
  if (!GcmBackendAvailable(GcmBackend::kSodium)) GTEST_SKIP() << "no AES-NI on this CPU";
  std::array<uint8_t, 32> key{};
  std::array<uint8_t, 12> nonce{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<uint8_t>(200 - i);
  for (const size_t length : {0, 1, 15, 16, 17, 32, 33, 64, 1000}) {
    std::vector<uint8_t> plaintext(length);
    for (size_t i = 0; i < length; ++i) plaintext[i] = static_cast<uint8_t>(i * 13);
    std::vector<uint8_t> a(length);
    std::vector<uint8_t> b(length);
    std::array<uint8_t, 16> tag_a{};
    std::array<uint8_t, 16> tag_b{};
    ASSERT_TRUE(AesGcmSeal(GcmBackend::kOpenSsl, key, nonce, plaintext, a, tag_a));
    ASSERT_TRUE(AesGcmSeal(GcmBackend::kSodium, key, nonce, plaintext, b, tag_b));
    EXPECT_EQ(a, b) << length;
    EXPECT_EQ(tag_a, tag_b) << length;
    std::vector<uint8_t> opened(length);
    EXPECT_TRUE(AesGcmOpen(GcmBackend::kSodium, key, nonce, a, tag_a, opened)) << length;
    EXPECT_EQ(opened, plaintext) << length;
  }
}

}  // namespace
}  // namespace korvane::primitives
