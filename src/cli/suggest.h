#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace korvane::cli {

// Edit distance (insertions, deletions, substitutions) between the lower-cased
// byte strings.
[[nodiscard]] std::size_t LevenshteinIgnoreCase(std::string_view a, std::string_view b);

// Names of `parent`'s children that `typed` may have meant: within distance 2
// or a prefix of the name, ignoring case. The help command and hidden
// commands are never suggested; order is attach order.
[[nodiscard]] std::vector<std::string> Suggestions(const Command& parent, std::string_view typed);

}  // namespace korvane::cli
