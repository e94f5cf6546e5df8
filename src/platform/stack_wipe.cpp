#include "platform/stack_wipe.h"

#include <sodium.h>

#include <array>
#include <cstdint>

namespace korvane::platform {

// Not inlined, so that the array is a frame of its own below the caller's;
// sodium_memzero is a call the compiler cannot drop.
[[gnu::noinline]] void WipeStack() {
  std::array<uint8_t, kStackWipeBytes> below;
  sodium_memzero(below.data(), below.size());
}

}  // namespace korvane::platform
