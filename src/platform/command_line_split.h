#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace korvane::platform {

// The places in `line` of the UTF-16 units of one word of it: the word's
// text is line[p] for each place p in order (quotes, and the backslashes
// that escape them, are in the line but not in the word). Only places, so
// that no copy of a word's text is made.
using WordPlaces = std::vector<std::size_t>;

// A Windows command line cut into words by the rules of CommandLineToArgvW:
// the program's name first (up to the next quote when it begins with one,
// else up to white space, without escapes), then words separated by spaces
// and tabs outside quotes, where 2n backslashes and a quote are n
// backslashes and a quote that opens or closes quoting, 2n+1 backslashes and
// a quote are n backslashes and a literal quote, and a third quote in a row
// is a literal one. Lets the program overwrite a word in the line it was
// read from; the caller checks that the words agree with the system's own
// split before relying on the places.
[[nodiscard]] std::vector<WordPlaces> SplitCommandLine(std::u16string_view line);

}  // namespace korvane::platform
