#include "platform/command_line_split.h"

namespace korvane::platform {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<WordPlaces> SplitCommandLine(std::u16string_view line) {
  std::vector<WordPlaces> words(1);
  std::size_t i = 0;
  const std::size_t n = line.size();
  if (n > 0 && line[0] == u'"') {
    for (++i; i < n && line[i] != u'"'; ++i) words[0].push_back(i);
    if (i < n) ++i;
  } else {
    for (; i < n && !IsBlank(line[i]); ++i) words[0].push_back(i);
  }
  while (i < n && IsBlank(line[i])) ++i;
  if (i == n) return words;

  words.emplace_back();
  // Quotes seen in the current run (1: quoting is on), and the backslashes
  // just before the current character.
  int quotes = 0;
  std::size_t backslashes = 0;
  while (i < n) {
    WordPlaces& word = words.back();
    const char16_t c = line[i];
    if (IsBlank(c) && quotes == 0) {
      while (i < n && IsBlank(line[i])) ++i;
      if (i < n) words.emplace_back();
      backslashes = 0;
    } else if (c == u'\\') {
      word.push_back(i++);
      ++backslashes;
    } else if (c == u'"') {
      // Half of the backslashes before a quote stand for themselves; an odd
      // one out makes the quote a character of the word.
      word.resize(word.size() - backslashes / 2);
      if (backslashes % 2 == 0) {
        ++quotes;
      } else {
        word.back() = i;
      }
      ++i;
      backslashes = 0;
      for (; i < n && line[i] == u'"'; ++i) {
        if (++quotes == 3) {
          word.push_back(i);
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    } else {
      word.push_back(i++);
      backslashes = 0;
    }
  }
  return words;
}

}  // namespace korvane::platform
