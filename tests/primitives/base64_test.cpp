#include "primitives/base64.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace korvane::primitives {
namespace {

std::string AsText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<uint8_t> RandomBytes(size_t n, std::mt19937& rng) {
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// OpenSSL's block encoder is the independent reference for the alphabet,
// the bit order and the padding.
std::string OpenSslEncode(const std::vector<uint8_t>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(Base64, RoundTripsAgainstOpenSsl) {
  std::mt19937 rng(7);
  for (size_t n = 0; n < 200; ++n) {
    const auto bytes = RandomBytes(n, rng);
    const std::string text = OpenSslEncode(bytes);
    EXPECT_EQ(Base64Encode(bytes), text) << n;
    auto decoded = Base64Decode(text);
    ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error().message;
    EXPECT_EQ(*decoded, bytes) << text;
  }
}

TEST(Base64, DecodesValidTexts) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"+/+/", "\xfb\xff\xbf"},
      // Bits beyond the last whole byte need not be zero.
      {"QR==", "A"},
      {"QUJ=", "AB"},
      // Line breaks are skipped wherever they stand, pads included.
      {"\r\nQUJD\r\n", "ABC"},
      {"Q\nQ\r==", "A"},
      {"QQ=\n=", "A"},
      {"QQ\n=\r\n=\n", "A"},
      {"QUI=\n", "AB"},
      {"\n\n\n", ""},
  };
  for (const auto& c : cases) {
    auto decoded = Base64Decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << c.text << ": " << decoded.error().message;
    EXPECT_EQ(AsText(*decoded), c.bytes) << c.text;
  }
}

// Offsets follow the widespread strict-padding decoder convention:
// - a character outside the alphabet (or a non-ASCII byte) at its own offset;
// - a last group that ends without its pads at the offset where that group's
//   characters began, counted back over its alphabet characters only (so a
//   line break skipped inside it shifts the offset by one);
// - a pad in the first or second place of a group at the pad itself;
// - a single pad where two are needed: at the end of the text when nothing
//   follows, else one before the character that stands where the second
//   pad belongs (the first pad itself, unless line breaks come between);
// - anything after the pads at its own offset (line breaks after pads are
//   skipped first).
TEST(Base64, ReportsTheOffsetOfTheFault) {
  struct Case {
    std::string text;
    size_t offset;
  };
  const Case cases[] = {
      {" QUJD", 0},
      {"QU JD", 2},
      {"QUJD-", 4},
      {"QUJ_", 3},
      {"QUJD\t", 4},
      {"QUJD\x80", 4},
      {"QU\xc3\xa9", 2},
      {std::string("QU\0D", 4), 2},
      // Unfinished last group.
      {"Q", 0},
      {"QQ", 0},
      {"QUJ", 0},
      {"QUJDQ", 4},
      {"QUJDQUJ", 4},
      {"QUJDQ\n", 5},
      {"QUJD\nQQ", 5},
      // Pads in the wrong place.
      {"=", 0},
      {"====", 0},
      {"Q===", 1},
      {"QUJD=", 4},
      {"QUJD====", 4},
      // One pad where two are needed.
      {"QQ=", 3},
      {"QQ=\r", 4},
      {"QQ=A", 2},
      {"QQ=\nA", 3},
      // Data after the pads.
      {"QQ==QQ==", 4},
      {"QUI=QUI=", 4},
      {"QUI==", 4},
      {"QQ===", 4},
      {"QUI=\nA", 5},
      {"QUI= ", 4},
  };
  for (const auto& c : cases) {
    auto decoded = Base64Decode(c.text);
    ASSERT_FALSE(decoded.has_value()) << "accepted '" << c.text << "'";
    EXPECT_EQ(decoded.error().message,
              "illegal base64 data at input byte " + std::to_string(c.offset))
        << "text '" << c.text << "'";
  }
}

}  // namespace
}  // namespace korvane::primitives
