#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane::primitives {

// Four 32-bit words of a salsa20 state, the unit scrypt's mixing works on: a
// vector the compiler keeps in one SSE2 register on x86-64 (a NEON one on
// ARM, plain words elsewhere).
typedef uint32_t ScryptRow __attribute__((vector_size(16)));

// Rows in 128 bytes of scrypt data: one lane of block size r is 8*r rows.
inline constexpr size_t kScryptRowsPerR = 8;

// Turns the bytes of one lane (128*r of them, as PBKDF2 writes them) into the
// rows the mixing works on, in place, and back.
void ScryptBytesToRows(std::span<ScryptRow> lane);
void ScryptRowsToBytes(std::span<ScryptRow> lane);

// scrypt's ROMix of one lane (8*r rows) in place, with `table` of 8*r*n rows
// and `scratch` of 16*r rows as working memory; both are left holding values
// derived from the lane. `n` must be a power of 2 greater than 1.
void ScryptRoMix(std::span<ScryptRow> lane, std::span<ScryptRow> table,
                 std::span<ScryptRow> scratch, uint64_t n, size_t r);

}  // namespace korvane::primitives
