#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace korvane::platform {

// Fills `out` from the operating system's cryptographic random source. Taken
// straight from the kernel rather than through OpenSSL: the first use of
// OpenSSL's generator loads its provider configuration, which costs a few
// milliseconds of every command's start.
[[nodiscard]] Result<void> FillRandom(std::span<uint8_t> out);

}  // namespace korvane::platform
