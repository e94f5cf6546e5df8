#pragma once

#include <cstddef>

namespace korvane::platform {

// How far below its caller WipeStack clears: ten times what the deepest call
// chain of a command was measured to use below main (about 12 KiB).
inline constexpr std::size_t kStackWipeBytes = std::size_t{128} << 10;

// Clears the kStackWipeBytes of the calling thread's stack below the caller's
// frame. Whatever deeper calls left there, libraries included (a register
// file saved by the dynamic linker's lazy binding, which holds whatever a
// vectorised copy last moved, or an unwiped local), goes with it. For the
// end of a run, once every secret has been used.
void WipeStack();

}  // namespace korvane::platform
