#include "eth/bip39.h"

#include <gtest/gtest.h>

#include "eth/bip39_wordlist.h"
#include "primitives/hex.h"
#include "support/fixtures.h"

namespace korvane::eth {
using primitives::FromHex;
using primitives::ToHex;

namespace {

// The published English vectors: [entropy, mnemonic, seed under "TREZOR", xprv].
TEST(Bip39, PublishedVectors) {
  const auto vectors = test::LoadJson(test::VectorPath("bip39-english.json"));
  ASSERT_FALSE(vectors["english"].empty());
  for (const auto& v : vectors["english"]) {
    const std::string entropy_hex = v[0];
    const std::string mnemonic = v[1];
    SCOPED_TRACE(mnemonic);
    const auto entropy = FromHex(entropy_hex);
    ASSERT_TRUE(entropy.has_value());
    const auto words = EntropyToMnemonic(*entropy);
    ASSERT_TRUE(words.has_value()) << words.error().message;
    EXPECT_EQ(words->view(), mnemonic);
    EXPECT_TRUE(IsValidMnemonic(mnemonic));
    const auto seed = MnemonicToSeed(mnemonic, "TREZOR");
    ASSERT_TRUE(seed.has_value());
    EXPECT_EQ(ToHex(seed->bytes()), v[2].get<std::string>());
  }
}

TEST(Bip39, EntropyOfUnsupportedLengthIsRefused) {
  for (size_t n : {0u, 12u, 15u, 17u, 36u}) {
    const std::vector<uint8_t> entropy(n, 0x5a);
    EXPECT_FALSE(EntropyToMnemonic(entropy).has_value()) << n;
  }
}

TEST(Bip39, ValidationRejectsBadPhrases) {
  const std::string good =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  ASSERT_TRUE(IsValidMnemonic(good));
  const struct {
    std::string phrase;
    const char* why;
  } cases[] = {
      {"Legal winner thank year wave sausage worth useful legal winner thank yellow",
       "capital letter"},
      {"LEGAL WINNER THANK YEAR WAVE SAUSAGE WORTH USEFUL LEGAL WINNER THANK YELLOW", "all caps"},
      {"legal winner thank year wave sausage worth useful legal winner thank year",
       "checksum fails"},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "abandon",
       "checksum fails (all zero)"},
      {good + " legal", "13 words"},
      {"legal winner thank year wave sausage worth useful legal winner thank", "11 words"},
      {"leg winner thank year wave sausage worth useful legal winner thank yellow",
       "prefix of a word"},
      {"legall winner thank year wave sausage worth useful legal winner thank yellow",
       "not a word"},
      {"", "empty"},
      {"legal,winner thank year wave sausage worth useful legal winner thank yellow",
       "comma is not a separator"},
  };
  for (const auto& c : cases) EXPECT_FALSE(IsValidMnemonic(c.phrase)) << c.why;
}

TEST(Bip39, SplitsAtAnyWhiteSpace) {
  const char* cases[] = {
      "  legal winner\tthank year\nwave sausage worth useful legal winner thank yellow  ",
      "legal\r\nwinner thank year wave sausage worth useful legal winner thank yellow",
      "legal\xc2\xa0winner thank year wave sausage worth useful legal winner thank "
      "yellow",  // U+00A0
      "legal\xe3\x80\x80winner thank year wave sausage worth useful legal winner thank "
      "yellow",  // U+3000
  };
  for (const char* phrase : cases) EXPECT_TRUE(IsValidMnemonic(phrase)) << phrase;
}

// The last of 24 words holds 3 entropy bits and the 8 checksum bits, so of the
// 2048 candidates exactly 8 (one per value of the free bits) complete a phrase.
TEST(Bip39, OnlyChecksumMatchingLastWordsCompleteAPhrase) {
  const std::vector<uint8_t> entropy(32, 0xa7);
  const auto phrase = EntropyToMnemonic(entropy);
  ASSERT_TRUE(phrase.has_value());
  const auto cut = phrase->view().rfind(' ');
  int valid = 0;
  for (const auto word : kBip39English) {
    if (IsValidMnemonic(std::string(phrase->view().substr(0, cut + 1)) + std::string(word))) {
      ++valid;
    }
  }
  // 3 free bits in the last word, 8 checksum bits: exactly 8 of 2048 words fit.
  EXPECT_EQ(valid, 8);
}

TEST(Bip39, SeedUsesBytesAsGiven) {
  // Composed and decomposed forms of the same passphrase are different bytes
  // and must give different seeds: no normalisation happens.
  const std::string words =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  const auto composed = MnemonicToSeed(words, "caf\xc3\xa9");
  const auto decomposed = MnemonicToSeed(words, "cafe\xcc\x81");
  ASSERT_TRUE(composed.has_value() && decomposed.has_value());
  EXPECT_NE(*composed, *decomposed);
}

}  // namespace
}  // namespace korvane::eth
