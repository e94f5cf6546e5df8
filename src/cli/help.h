#pragma once

#include <string>

#include "cli/command.h"

namespace korvane::cli {

// "Usage:" and the lines that follow it, ending in a line feed.
[[nodiscard]] std::string UsageBlock(const Command& command);

// The description (trailing white space removed), an empty line, the usage
// block.
[[nodiscard]] std::string HelpText(const Command& command);

}  // namespace korvane::cli
