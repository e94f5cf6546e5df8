#pragma once

// Paths for the wide-character file functions of Windows, for the
// _windows.cpp sources of this folder: every path they hand to the system
// goes through WidePath.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::platform {

// The length from which a path takes the extended-length form: below it
// both files (MAX_PATH, 260 with the terminating zero) and folders (MAX_PATH
// less the 12 kept for an 8.3 name inside) are within the classic limit.
inline constexpr size_t kLongPathFrom = 248;

// `path` (UTF-8) as UTF-16 for the system. A path whose full form is
// kLongPathFrom characters or more is handed over in its full form with the
// extended-length prefix ("\\?\C:\...", "\\?\UNC\server\share\..."), which
// Windows accepts up to about 32767 characters whatever its long-path
// setting; the full form is what the system makes of the path anyway
// (relative parts resolved, "." and ".." applied, '/' read as '\'), so the
// prefixed path names the same file. Shorter paths, and paths that already
// begin with "\\?\" or "\\.\", are passed as they are.
[[nodiscard]] std::wstring WidePath(std::string_view path);

}  // namespace korvane::platform
