#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace korvane::eth {

// Working memory scrypt may take before parameters are refused: 128*n*r bytes
// for its table and 128*r*p for its blocks are each held to this.
inline constexpr uint64_t kScryptMaxMemory = uint64_t{2} << 30;

// Checks scrypt cost parameters before any memory is taken. Errors:
// "scrypt: N must be > 1 and a power of 2", "scrypt: r and p must not be 0",
// "scrypt: parameters are too large" (negative r or p, r*p of 2^30 or more,
// memory above `max_memory`, or n*r*p above `max_work`).
[[nodiscard]] Result<void> CheckScryptParams(int64_t n, int64_t r, int64_t p,
                                             uint64_t max_memory = kScryptMaxMemory,
                                             uint64_t max_work = UINT64_MAX);

// scrypt (libsodium) of `password` and `salt`, filling `out`. The parameters
// must have passed CheckScryptParams.
[[nodiscard]] Result<void> Scrypt(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                  uint64_t n, uint32_t r, uint32_t p, std::span<uint8_t> out);

}  // namespace korvane::eth
