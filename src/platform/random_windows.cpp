#include <windows.h>
// bcrypt.h needs the declarations of windows.h first.
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/random.h"

namespace korvane::platform {

Result<void> FillRandom(std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(out.size() - filled, ULONG_MAX));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return Fail("the random source failed: status " + std::to_string(static_cast<long>(status)));
    }
    filled += chunk;
  }
  return {};
}

}  // namespace korvane::platform
