#pragma once

#include <string>
#include <string_view>

namespace korvane {

// The %q form of a text: double quotes, a backslash before '"' and '\\', and
// escapes (\n, \t, \xNN, \uNNNN, ...) for characters that are not printable.
// Invalid UTF-8 bytes are shown as \xNN.
[[nodiscard]] std::string Quote(std::string_view text);

// The %q form of a single character (a code point): single quotes, with the
// same escapes; a quote character inside is escaped as \'.
[[nodiscard]] std::string QuoteRune(char32_t rune);

}  // namespace korvane
