// Cutting a Windows command line into words with the place of each
// character, by the rules of CommandLineToArgvW (checked against the system's
// own split by the program before it relies on them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line_split.h"

namespace korvane::platform {
namespace {

std::vector<std::u16string> Words(std::u16string_view line) {
  std::vector<std::u16string> words;
  for (const WordPlaces& places : SplitCommandLine(line)) {
    std::u16string word;
    for (const size_t at : places) word.push_back(line.at(at));
    words.push_back(word);
  }
  return words;
}

TEST(SplitCommandLine, WordsFollowTheSystemRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> words;
  };
  for (const Case& c : std::vector<Case>{
           {u"korvane.exe", {u"korvane.exe"}},
           {u"korvane.exe   ", {u"korvane.exe"}},
           {u"k a\tb  c", {u"k", u"a", u"b", u"c"}},
           // The program's name: quoted up to the next quote, no escapes.
           {uR"("C:\Program Files\k.exe" -p x)", {uR"(C:\Program Files\k.exe)", u"-p", u"x"}},
           {uR"(C:\a\"b x)", {uR"(C:\a\"b)", u"x"}},
           {uR"(k "two words" "")", {u"k", u"two words", u""}},
           {uR"(k a"b c"d)", {u"k", u"ab cd"}},
           // Backslashes are literal unless they come before a quote.
           {uR"(k a\\b)", {u"k", uR"(a\\b)"}},
           {uR"(k a\"b)", {u"k", uR"(a"b)"}},
           {uR"(k a\\"b c")", {u"k", uR"(a\b c)"}},
           {uR"(k a\\\"b)", {u"k", uR"(a\"b)"}},
           {uR"(k "a\"b")", {u"k", uR"(a"b)"}},
           // Quotes in a row: the third is a literal one and ends quoting.
           {uR"(k """a""")", {u"k", uR"("a")"}},
           {uR"(k "a""b")", {u"k", uR"(a"b)"}},
           {uR"(k """)", {u"k", uR"(")"}},
           {uR"(k """"")", {u"k", uR"(")"}},
           {u"k -p=p\u00e4ss\U0001F511", {u"k", u"-p=p\u00e4ss\U0001F511"}},
       }) {
    EXPECT_EQ(Words(c.line), c.words)
        << testing::PrintToString(std::string(c.line.begin(), c.line.end()));
  }
}

TEST(SplitCommandLine, PlacesPointIntoTheLine) {
  const std::u16string line = uR"(k --password "se cret" -p\"q)";
  const auto words = SplitCommandLine(line);
  ASSERT_EQ(words.size(), 4u);
  // "se cret": its seven characters, between the quotes.
  EXPECT_EQ(words[2], (WordPlaces{14, 15, 16, 17, 18, 19, 20}));
  // -p\"q: the escaped quote is the quote's place, not the backslash's.
  EXPECT_EQ(words[3], (WordPlaces{23, 24, 26, 27}));
}

}  // namespace
}  // namespace korvane::platform
