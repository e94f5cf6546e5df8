#include "primitives/keccak.h"

#include <gtest/gtest.h>

#include "primitives/hex.h"
#include "support/fixtures.h"

namespace korvane::primitives {
namespace {

TEST(Keccak, PublishedVectors) {
  const auto vectors = test::LoadJson(test::VectorPath("ethereum.json"));
  ASSERT_FALSE(vectors["keccak256"].empty());
  for (const auto& v : vectors["keccak256"]) {
    EXPECT_EQ(ToHex(Keccak(v["input_utf8"].get<std::string>())), v["digest"]);
  }
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 7 + 3) & 0xff);
  return out;
}

// Digests from an independent implementation, around the 136-byte rate.
TEST(Keccak, MatchesReferenceAcrossRateBoundaries) {
  const auto fixture = test::LoadJson(test::FixturePath("keccak.json"));
  ASSERT_FALSE(fixture["cases"].empty());
  for (const auto& c : fixture["cases"]) {
    const auto input = Pattern(c["length"].get<size_t>());
    EXPECT_EQ(ToHex(Keccak(input)), c["digest"]) << "length " << input.size();
  }
}

// Feeding the same bytes in pieces of every size gives the one-shot digest.
TEST(Keccak, IncrementalUpdatesMatchOneShot) {
  const auto input = Pattern(500);
  const Hash expected = Keccak(input);
  for (size_t piece : {1u, 7u, 135u, 136u, 137u, 300u}) {
    Keccak256 k;
    for (size_t i = 0; i < input.size(); i += piece) {
      k.Update(std::span(input).subspan(i, std::min(piece, input.size() - i)));
    }
    EXPECT_EQ(k.Finish(), expected) << "piece " << piece;
  }
  // Empty pieces (possibly without storage) change nothing.
  Keccak256 k;
  k.Update({});
  k.Update(input);
  k.Update(std::span<const uint8_t>());
  EXPECT_EQ(k.Finish(), expected);
}

}  // namespace
}  // namespace korvane::primitives
