#include "base/ascii.h"

namespace korvane {

std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

bool MemberNameMatches(std::string_view key, std::string_view lower_name) {
  size_t i = 0;
  for (const char want : lower_name) {
    if (i >= key.size()) return false;
    if (want == 's' && key.substr(i, 2) == "\xC5\xBF") {
      i += 2;
      continue;
    }
    if (want == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
      continue;
    }
    if (AsciiLower(key[i]) != want) return false;
    ++i;
  }
  return i == key.size();
}

}  // namespace korvane
