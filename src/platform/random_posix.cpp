#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/random.h"

namespace korvane::platform {

Result<void> FillRandom(std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    // Blocks only until the kernel's pool has been seeded once after boot.
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("the random source failed: " + std::string(std::strerror(errno)));
    }
    filled += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace korvane::platform
