#pragma once

#include <string>

namespace korvane::platform {

// The user's home directory from the environment: USERPROFILE on Windows, HOME
// elsewhere. Empty when the variable is unset or empty.
[[nodiscard]] std::string HomeDir();

// The per-user application data directory from APPDATA, read on every
// platform. Empty when the variable is unset or empty.
[[nodiscard]] std::string AppDataDir();

}  // namespace korvane::platform
