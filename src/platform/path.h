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

// Lexical clean-up of a path: repeated separators collapse, "." elements go,
// ".." removes the element before it (and vanishes at the root), a trailing
// separator is dropped; the empty path becomes ".". Separators come out as
// kPathSeparator. The file system is not consulted.
[[nodiscard]] std::string CleanPath(std::string_view path);

// `a` and `b` with kPathSeparator between them, cleaned; an empty part is
// left out.
[[nodiscard]] std::string JoinPath(std::string_view a, std::string_view b);

}  // namespace korvane::platform
