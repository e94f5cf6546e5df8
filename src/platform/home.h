#pragma once

#include <string>

namespace korvane::platform {

// The user's home directory from the environment: USERPROFILE on Windows, HOME
// elsewhere. Empty when the variable is unset or empty.
[[nodiscard]] std::string HomeDir();

// The preferred path separator of this platform.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace korvane::platform
