#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace korvane::primitives {

// Working memory scrypt may take before parameters are refused: 128*n*r bytes
// for its table and 128*r*p for its blocks are each held to this.
inline constexpr uint64_t kScryptMaxMemory = uint64_t{2} << 30;

// The most work, n*r*p, scrypt may be asked for: 16 times the strongest real
// keystores (n=2^18, r=8, p=1), seconds at most. Time grows with n*r*p while
// memory grows only with n*r (or r*p), so the memory cap alone lets a small
// table with a huge p run for days. An n below kScryptLeastCountedN counts as
// that much: each lane's key stretching costs about as much as such a table.
inline constexpr uint64_t kScryptMaxWork = uint64_t{1} << 25;
inline constexpr uint64_t kScryptLeastCountedN = 1024;

// Checks scrypt cost parameters before any memory is taken or work done, in
// this order. Errors: "scrypt: N must be > 1 and a power of 2", "scrypt: r and
// p must not be 0", "scrypt: parameters are too large" (negative r or p, r*p
// of 2^30 or more, or memory above `max_memory`), "scrypt: work of n*r*p = %d
// exceeds the limit of %d" (above `max_work`; "1024*r*p" for a smaller n).
[[nodiscard]] Result<void> CheckScryptParams(int64_t n, int64_t r, int64_t p,
                                             uint64_t max_memory = kScryptMaxMemory,
                                             uint64_t max_work = kScryptMaxWork);

// scrypt (RFC 7914) of `password` and `salt`, filling `out`. The parameters
// must have passed CheckScryptParams; what it takes is allocated here, and
// the working memory (128*n*r bytes of table, 128*r*p of blocks, all of it
// derived from the password) is wiped before it is freed. Fails with
// "scrypt: parameters are too large" when that memory cannot be had.
[[nodiscard]] Result<void> Scrypt(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                                  uint64_t n, uint32_t r, uint32_t p, std::span<uint8_t> out);

}  // namespace korvane::primitives
