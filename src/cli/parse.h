#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace korvane::cli {

// Boolean option texts: 1 t T TRUE true True and 0 f F FALSE false False.
// The error explains the refusal, e.g.
// strconv.ParseBool: parsing "maybe": invalid syntax
[[nodiscard]] Result<bool> ParseBoolText(std::string_view text);

// An unsigned 64-bit integer in decimal, or with a base prefix (0x/0X hex,
// 0o/0O or a bare leading 0 octal, 0b/0B binary); underscores may separate
// digits. The error says whether the syntax is invalid or the value is out of
// range, e.g. strconv.ParseUint: parsing "-1": invalid syntax
[[nodiscard]] Result<uint64_t> ParseUintText(std::string_view text);

// Parses `args` as options of `command` into their storage and returns the
// positional words. The first error ends the parse. Secret options record
// where in `args` their values came from (Option::secret_sources).
[[nodiscard]] Result<std::vector<std::string>> ParseOptions(Command& command,
                                                            std::span<const std::string_view> args);

}  // namespace korvane::cli
