#pragma once

#include <string>
#include <string_view>

namespace korvane::platform {

// The preferred path separator of this platform.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Whether `c` separates path elements here: '/' everywhere, '\\' on Windows too.
[[nodiscard]] constexpr bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// The volume a path begins with, as Windows' own path functions see it: a
// drive ("C:"), a share ("\\server\share"), or a device or extended-length
// prefix with the element after it ("\\.\pipe", "\\?\C:", and
// "\\?\UNC\server\share" for a share). Empty for any other path, and always
// on POSIX, which has no volumes.
[[nodiscard]] std::string_view VolumeName(std::string_view path);

// Lexical clean-up of a path: the volume name stays as it is, then repeated
// separators collapse, "." elements go, ".." removes the element before it
// (and vanishes at the root), a trailing separator is dropped; the empty
// path becomes ".", a share or device volume alone stays alone. Separators
// come out as kPathSeparator. The file system is not consulted.
[[nodiscard]] std::string CleanPath(std::string_view path);

// `a` and `b` with kPathSeparator between them, cleaned; an empty part is
// left out.
[[nodiscard]] std::string JoinPath(std::string_view a, std::string_view b);

// The directory that holds the last element of `path`, found lexically: "."
// for a bare name, the volume for a drive-relative one ("C:x" gives "C:"),
// and `path` itself at a root ("/", "C:\", "\\server\share\") or for a
// volume alone.
[[nodiscard]] std::string ParentDir(std::string_view path);

}  // namespace korvane::platform
