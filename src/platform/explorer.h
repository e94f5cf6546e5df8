#pragma once

namespace korvane::platform {

// True when the process was started from the Windows file explorer (its
// parent's executable is exactly "explorer.exe"). Any failure to find the
// parent counts as false; always false outside Windows.
[[nodiscard]] bool StartedFromExplorer();

}  // namespace korvane::platform
