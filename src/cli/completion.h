#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace korvane::cli {

// Name of the hidden command the completion scripts call: it takes the words
// after the program's name, the last one being the word under the cursor
// (empty after a space), and prints one candidate per line as
// "value<TAB>description".
inline constexpr std::string_view kCompleteCommand = "__complete";

struct Candidate {
  std::string value;
  std::string description;
};

[[nodiscard]] std::vector<Candidate> Complete(Command& root, std::vector<std::string> words);

enum class Shell { kBash, kZsh, kFish, kPowerShell };

// The completion script for `program` in that shell; with `descriptions`
// false the candidates are offered without their summaries and help texts.
[[nodiscard]] std::string CompletionScript(Shell shell, std::string_view program,
                                           bool descriptions);

}  // namespace korvane::cli
