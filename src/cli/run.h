#pragma once

#include <ostream>
#include <span>
#include <string>

#include "base/error.h"
#include "cli/command.h"

namespace korvane::cli {

// Adds the help command, the completion command with its four shells and the
// hidden completion request command to `root`, after its own children, and
// the --help option to every command of the tree.
void AttachBuiltins(Command& root);

// One run: attaches the built-in commands, selects a command from `args`,
// parses its options and calls its handler (or writes its help). Errors are
// reported on `err` ("Error: ", the message, then the usage block or the
// "Run ... --help" line) and also returned, so the caller can write its own
// final line and choose the exit status.
[[nodiscard]] Result<void> Execute(Command& root, std::span<const std::string> args,
                                   std::ostream& out, std::ostream& err);

}  // namespace korvane::cli
