#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::platform {

// The longest file name (one path element) Windows file systems hold, in
// UTF-16 code units.
inline constexpr size_t kMaxWindowsFileName = 255;

// Why Windows cannot hold `name` as the name of a file in a folder, or the
// empty text when it can: a reserved device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, also with a superscript 1-3, CONIN$, CONOUT$),
// whatever follows it after a dot and whatever spaces end it, in any letter
// case; a character no Windows file name may hold (< > : " / \ | ? * and
// the control characters); a trailing dot or space, which Windows drops;
// more than kMaxWindowsFileName UTF-16 code units.
[[nodiscard]] std::string WindowsFileNameFault(std::string_view name);

// Whether this system can hold `name` as a file name, decided before the
// file system is asked. On Windows a fault above fails as "NAME: fault":
// the system would take such a name for a device, for a stream of another
// file or for a shorter name, or call it absent, rather than refuse it. On
// POSIX nothing is refused here: the file system's own refusal is clear.
[[nodiscard]] Result<void> CheckFileName(std::string_view name);

}  // namespace korvane::platform
