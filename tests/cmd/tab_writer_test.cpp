#include "cmd/tab_writer.h"

#include <sstream>

#include <gtest/gtest.h>

namespace korvane::cmd {
namespace {

std::string Render(const std::string& input) {
  TabWriter writer;
  writer.Write(input);
  std::ostringstream out;
  writer.Flush(out);
  return out.str();
}

struct Case {
  const char* what;
  std::string input;
  std::string want;
};

TEST(TabWriter, AlignsColumns) {
  const Case cases[] = {
      {"the list table with one short name: columns of 6, 44 and 8",
       "NAME\tADDRESS\tTYPE\tCREATED\n----\t-------\t----\t-------\n"
       "w1\t0x2c7536E3605D9C16a7a3D7b1898e529396a65c23\tSimple\t2026-01-02\n",
       "NAME  ADDRESS                                     TYPE    CREATED\n"
       "----  -------                                     ----    -------\n"
       "w1    0x2c7536E3605D9C16a7a3D7b1898e529396a65c23  Simple  2026-01-02\n"},
      {"a long name widens the first column on every line",
       "NAME\tA\tT\tC\n----\t-\t-\t-\nlong-wallet-name\tx\tHD\t2026-01-02\n",
       "NAME              A  T   C\n"
       "----              -  -   -\n"
       "long-wallet-name  x  HD  2026-01-02\n"},
      {"width counts characters, not bytes",
       "ñandú\tx\n"
       "ab\ty\n",
       "ñandú  x\n"
       "ab     y\n"},
      {"emoji count as one character each",
       "📁\tx\n"
       "abc\ty\n",
       "📁    x\n"
       "abc  y\n"},
      {"the text after the last tab is never padded",
       "a\tshort\n"
       "bb\ta much longer tail\n",
       "a   short\n"
       "bb  a much longer tail\n"},
      {"empty cells still take the column width", "\t\tz\nabc\tde\tz\n",
       "         z\nabc  de  z\n"},
      {"a line without tabs ends the column above it", "a\tb\nplain line\nlonger-cell\tc\n",
       "a  b\nplain line\nlonger-cell  c\n"},
      {"a column spans only the consecutive lines that have it",
       "a\tb\tc\naaaa\tb\n"
       "x\tyyyyyy\tz\n",
       "a     b  c\naaaa  b\nx     yyyyyy  z\n"},
      {"an unterminated last line is written without a line feed", "k\tv\nkey\tv",
       "k    v\nkey  v"},
      {"nothing written, nothing flushed", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.input), c.want) << c.what;
  }
}

TEST(TabWriter, CollectsAcrossWritesAndForgetsAfterFlush) {
  TabWriter writer;
  writer.Write("a\t");
  writer.Write("1\nlonger\t2\n");
  std::ostringstream first;
  writer.Flush(first);
  EXPECT_EQ(first.str(), "a       1\nlonger  2\n");
  writer.Write("b\t3\n");
  std::ostringstream second;
  writer.Flush(second);
  EXPECT_EQ(second.str(), "b  3\n");
}

}  // namespace
}  // namespace korvane::cmd
