#pragma once

#include <cstddef>

namespace korvane::platform {

// How far below its caller WipeStack clears: five times what the deepest call
// chains of the commands were measured to use below main (about 12 KiB, TLS
// set-up included).
inline constexpr std::size_t kStackWipeBytes = std::size_t{64} << 10;

// Clears the kStackWipeBytes of the calling thread's stack below the caller's
// frame. Whatever deeper calls left there, libraries included (a register
// file saved by the dynamic linker's lazy binding, which holds whatever a
// vectorised copy last moved, or an unwiped local), goes with it. For the
// end of a run, once every secret has been used.
void WipeStack();

}  // namespace korvane::platform
