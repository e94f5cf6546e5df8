#include "base/quote.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Quote, EscapesLikeTheGoldenForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\nnl\r", R"("tab\there\nnl\r")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},            // printable non-ASCII stays
      {"\xe2\x80\xa8", R"("\u2028")"},               // line separator
      {"\xc2\xa0", R"("\u00a0")"},                   // no-break space
      {"\xff", R"("\xff")"},                         // invalid UTF-8 byte
      {"\xf0\x9f\x92\xb0", "\"\xf0\x9f\x92\xb0\""},  // emoji
      {"it's", R"("it's")"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(Quote(input), expected);
}

TEST(QuoteRune, SingleQuotes) {
  EXPECT_EQ(QuoteRune('X'), "'X'");
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune('"'), "'\"'");
  EXPECT_EQ(QuoteRune('\n'), R"('\n')");
  EXPECT_EQ(QuoteRune(0), R"('\x00')");
  EXPECT_EQ(QuoteRune(0xc3), "'\xc3\x83'");  // the code point of a byte
  EXPECT_EQ(QuoteRune(0x80), R"('\u0080')");
}

}  // namespace
}  // namespace korvane
