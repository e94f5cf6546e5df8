#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string_view>

#include "base/error.h"
#include "cli/command.h"

namespace korvane::cli {

// Adds the help command, the completion command with its four shells and the
// hidden completion request command to `root`, after its own children, and
// the --help option to every command of the tree.
void AttachBuiltins(Command& root);

// Hears each piece of an argument that carried a secret (see AddSecret).
using HideArgument = std::function<void(std::string_view piece)>;

// One run: attaches the built-in commands, selects a command from `args`,
// parses its options and calls its handler (or writes its help). Errors are
// reported on `err` ("Error: ", the message, then the usage block or the
// "Run ... --help" line) and also returned, so the caller can write its own
// final line and choose the exit status. Once the options are parsed, before
// anything else happens (and also when the parse fails), `hide` hears every
// piece of `args` that a secret option took, so that the caller can overwrite
// it where the system shows the command line; the pieces are not looked at
// again.
[[nodiscard]] Result<void> Execute(Command& root, std::span<const std::string_view> args,
                                   std::ostream& out, std::ostream& err,
                                   const HideArgument& hide = {});

}  // namespace korvane::cli
