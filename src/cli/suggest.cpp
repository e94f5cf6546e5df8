#include "cli/suggest.h"

#include <algorithm>

#include "base/ascii.h"

namespace korvane::cli {

std::size_t LevenshteinIgnoreCase(std::string_view a_text, std::string_view b_text) {
  const std::string a = AsciiLowered(a_text);
  const std::string b = AsciiLowered(b_text);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> Suggestions(const Command& parent, std::string_view typed) {
  const std::string lower_typed = AsciiLowered(typed);
  std::vector<std::string> names;
  for (const auto& child : parent.children) {
    if (child->hidden || child->name == "help") continue;
    const bool close = LevenshteinIgnoreCase(typed, child->name) <= 2;
    const bool prefix = AsciiLowered(child->name).starts_with(lower_typed);
    if (close || prefix) names.push_back(child->name);
  }
  return names;
}

}  // namespace korvane::cli
