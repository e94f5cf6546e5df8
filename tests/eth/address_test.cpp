#include "eth/address.h"

#include <gtest/gtest.h>

#include "primitives/hex.h"
#include "support/fixtures.h"

namespace korvane::eth {
using primitives::ToHex;

namespace {

TEST(AddressText, PublishedChecksumExamples) {
  const auto vectors = test::LoadJson(test::VectorPath("ethereum.json"));
  ASSERT_FALSE(vectors["eip55"].empty());
  for (const auto& v : vectors["eip55"]) {
    const std::string text = v.get<std::string>();
    EXPECT_EQ(AddressText(ParseAddress(text)), text);
  }
}

TEST(AddressText, LowerHexHasNoChecksumCase) {
  const Address a = ParseAddress("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
  EXPECT_EQ(AddressLowerHex(a), "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
}

TEST(ParseAddress, LenientRules) {
  struct Case {
    std::string input;
    std::string expected_hex;  // 40 digits
  };
  const std::string zero(40, '0');
  const std::vector<Case> cases = {
      {"", zero},
      {"0x", zero},
      {"0X", zero},
      {"x", zero},  // one character: no prefix to drop, odd -> "0x" -> bad pair
      {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", "5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"},
      {"0X5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED", "5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"},
      {"5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", "5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"},
      {"0x1", zero.substr(0, 38) + "01"},  // odd: a leading zero is added
      {"abc", zero.substr(0, 36) + "0abc"},
      {"0xabzz12", zero.substr(0, 38) + "ab"},  // decoding stops at the first bad pair
      {"zz12", zero},
      {"0x0x12", zero},  // the prefix is dropped once only
      // More than 20 bytes: the last 20 are kept.
      {"0x1122" + std::string("5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"),
       "5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"},
      {" 0x12", zero},  // " 0" is not a hex pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(ParseAddress(c.input)), c.expected_hex) << '"' << c.input << '"';
  }
}

}  // namespace
}  // namespace korvane::eth
