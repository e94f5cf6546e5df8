// The secret type's own promises: bytes survive moves and growth intact, a
// moved-from secret holds nothing, and what is cleared or cut off is wiped in
// place.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/secret.h"

namespace korvane::platform {
namespace {

// A text of `size` bytes that no two offsets repeat within a piece of it.
std::string Pattern(size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + (i * 7 + i / 26) % 26));
  return text;
}

TEST(Secret, HoldsTextAndBytes) {
  const Secret text("correct horse");
  EXPECT_EQ(text.view(), "correct horse");
  EXPECT_EQ(text.size(), 13u);
  const uint8_t raw[] = {0, 1, 0xff};
  const Secret bytes{std::span<const uint8_t>(raw)};
  ASSERT_EQ(bytes.size(), 3u);
  EXPECT_EQ(bytes.data()[2], 0xff);
  const Secret none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.view(), "");
  const Secret zeros = Secret::Zeroed(40);
  EXPECT_EQ(zeros.view(), std::string(40, '\0'));
}

TEST(Secret, MovesLeaveTheSourceEmpty) {
  Secret first("password one");
  Secret second(std::move(first));
  EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): checked on purpose
  EXPECT_EQ(second.view(), "password one");

  Secret third("password two");
  third = std::move(second);
  EXPECT_TRUE(second.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(third.view(), "password one");
  // A moved-from secret is usable again.
  second.Append("again");
  EXPECT_EQ(second.view(), "again");
}

TEST(Secret, GrowingKeepsTheBytes) {
  // Across several moves to larger pages, one byte at a time and in pieces.
  const std::string text = Pattern(20000);
  Secret grown;
  for (const char c : text) grown.Append(std::string_view(&c, 1));
  EXPECT_EQ(grown.view(), text);

  Secret pieces("ab");
  for (int i = 0; i < 14; ++i) pieces.Append(pieces.view());  // its own bytes, while it moves
  EXPECT_EQ(pieces.size(), size_t{2} << 14);
  EXPECT_EQ(pieces.view().substr(0, 6), "ababab");
  EXPECT_EQ(pieces.view().find_first_not_of("ab"), std::string_view::npos);

  Secret reserved("key");
  reserved.Reserve(100000);
  const uint8_t* at = reserved.data();
  reserved.Append(std::string(90000, 'k'));
  EXPECT_EQ(reserved.data(), at) << "a reserved secret moved";
  EXPECT_EQ(reserved.size(), 90003u);
}

TEST(Secret, ClearAndShrinkWipeInPlace) {
  Secret secret(Pattern(64));
  const uint8_t* at = secret.data();
  secret.Resize(10);
  EXPECT_EQ(secret.view(), Pattern(10));
  // The pages are still the secret's own: the cut-off bytes must be zero.
  for (size_t i = 10; i < 64; ++i) ASSERT_EQ(at[i], 0) << i;
  secret.Resize(20);
  EXPECT_EQ(secret.view(), Pattern(10) + std::string(10, '\0'));

  secret.Clear();
  EXPECT_TRUE(secret.empty());
  for (size_t i = 0; i < 64; ++i) ASSERT_EQ(at[i], 0) << i;
  secret.Append("new");
  EXPECT_EQ(secret.data(), at) << "cleared pages are reused";
}

TEST(Secret, ComparesBytesAndLengths) {
  EXPECT_EQ(Secret("same"), Secret("same"));
  EXPECT_FALSE(Secret("same") == Secret("sane"));
  EXPECT_FALSE(Secret("same") == Secret("same!"));
  EXPECT_EQ(Secret(), Secret(""));
  const Secret original("copied on purpose");
  const Secret copy = original.Copy();
  EXPECT_EQ(copy, original);
  EXPECT_NE(copy.data(), original.data());
}

}  // namespace
}  // namespace korvane::platform
