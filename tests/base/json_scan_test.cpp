#include "base/json_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace korvane {
namespace {

TEST(JsonStringEnd, FindsTheClosingQuoteAfterEscapes) {
  struct Case {
    std::string_view text;  // starts inside a string
    size_t end;
  };
  const Case cases[] = {
      {R"(abc" tail)", 3},
      {R"(" starts closed)", 0},
      {R"(a\"b" x)", 4},
      {R"(a\\" x)", 3},
      {R"(\\\"" x)", 4},
      {R"(a\\\\\"\\" x)", 9},
      {R"(\u0022" x)", 6},
      {R"(no end)", 6},
      {R"(ends in a backslash\)", 20},
      {"", 0},
  };
  for (const Case& c : cases) {
    bool escaped = false;
    EXPECT_EQ(JsonStringEnd(c.text, 0, escaped), c.end) << c.text;
  }
}

// A string that arrives in pieces ends where it ends when read whole, for
// every split, including one right after a backslash.
TEST(JsonStringEnd, CarriesAnEscapeAcrossPieces) {
  const std::string text = R"(a\"b\\c\"\"d" rest)";
  const size_t whole_end = 12;
  for (size_t split = 0; split <= whole_end; ++split) {
    bool escaped = false;
    const size_t first = JsonStringEnd(std::string_view(text).substr(0, split), 0, escaped);
    if (first < split) {
      ADD_FAILURE() << "split " << split << " ended early at " << first;
      continue;
    }
    EXPECT_EQ(JsonStringEnd(text, split, escaped), whole_end) << "split " << split;
  }
}

TEST(CheckJsonDepth, CountsOnlyBracketsOutsideStrings) {
  const std::string deepest(kMaxJsonDepth, '[');
  EXPECT_TRUE(CheckJsonDepth(deepest + std::string(kMaxJsonDepth, ']')).has_value());
  EXPECT_TRUE(CheckJsonDepth(deepest).has_value());  // unfinished, but not too deep

  const auto too_deep = CheckJsonDepth(deepest + "{");
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message, "JSON nested deeper than 256 levels");

  // Brackets inside strings, after escaped quotes and backslashes, do not nest.
  const std::string in_strings = deepest + R"("[[[\"[[[\\" "\\\"{{{")";
  EXPECT_TRUE(CheckJsonDepth(in_strings).has_value());
  // Closed levels make room again.
  EXPECT_TRUE(CheckJsonDepth("[]" + deepest).has_value());
}

}  // namespace
}  // namespace korvane
