#pragma once

// Waiting out other programs that hold a file for a moment, for the
// _windows.cpp sources of this folder. Indexers, virus scanners and backup
// tools open files briefly, some without sharing them, and an open, read,
// move or removal that meets them fails with a sharing or lock violation
// that a moment later would not happen.

#include <windows.h>

#include <functional>

namespace korvane::platform {

// Calls `attempt` (true for success, otherwise the reason in GetLastError)
// until it succeeds, or fails other than by a sharing or lock violation, or
// about one second of short, growing waits between attempts is spent.
// Returns ERROR_SUCCESS or the code of the last failure.
[[nodiscard]] DWORD RetryWhileShared(const std::function<bool()>& attempt);

// Lets a test see that an operation waits for a file another holds:
// `observer` is called before each wait, on the waiting thread; nullptr
// removes it.
void SetSharingWaitObserver(void (*observer)());

}  // namespace korvane::platform
