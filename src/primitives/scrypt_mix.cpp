#include "primitives/scrypt_mix.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace korvane::primitives {
namespace {

using Row = ScryptRow;

// A 64-byte salsa20 block is kept as four rows, each holding one diagonal of
// the 4x4 word matrix: row 0 the words 0, 5, 10, 15; row 1 the words 4, 9,
// 14, 3; row 2 the words 8, 13, 2, 7; row 3 the words 12, 1, 6, 11. Then
// every step of a column round adds two whole rows and updates a third, and
// turning to the row round is three lane rotations, so one block costs no
// more than its arithmetic. Blocks stay in this order all through the mixing
// (the table included); only the lane's ends are converted.
constexpr int kWordOfLane[16] = {0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11};

constexpr size_t kRowsPerBlock = 4;

inline Row Rotl(Row v, int bits) { return (v << bits) | (v >> (32 - bits)); }

// salsa20/8 of the block (x0, x1, x2, x3), in place.
inline void Salsa20_8(Row& x0, Row& x1, Row& x2, Row& x3) {
  Row a = x0, b = x1, c = x2, d = x3;
  for (int round = 0; round < 8; round += 2) {
    // Columns: each word is updated from the two before it in its column,
    // which the diagonal order puts in the same lane of other rows.
    b ^= Rotl(a + d, 7);
    c ^= Rotl(b + a, 9);
    d ^= Rotl(c + b, 13);
    a ^= Rotl(d + c, 18);
    // Rotating rows 1-3 by 1, 2 and 3 lanes lines the rows of the matrix up
    // in the same way, with rows 1 and 3 in each other's places.
    b = __builtin_shufflevector(b, b, 3, 0, 1, 2);
    c = __builtin_shufflevector(c, c, 2, 3, 0, 1);
    d = __builtin_shufflevector(d, d, 1, 2, 3, 0);
    d ^= Rotl(a + b, 7);
    c ^= Rotl(d + a, 9);
    b ^= Rotl(c + d, 13);
    a ^= Rotl(b + c, 18);
    b = __builtin_shufflevector(b, b, 1, 2, 3, 0);
    c = __builtin_shufflevector(c, c, 2, 3, 0, 1);
    d = __builtin_shufflevector(d, d, 3, 0, 1, 2);
  }
  x0 += a;
  x1 += b;
  x2 += c;
  x3 += d;
}

// BlockMix of `in` XOR `mix` (of `in` alone when `mix` is null) into `out`;
// `out` must not overlap either. XORing the table entry in while reading it
// saves ROMix a pass over the block.
inline void BlockMix(const Row* in, const Row* mix, Row* out, size_t r) {
  const size_t blocks = 2 * r;
  const Row* last = in + kRowsPerBlock * (blocks - 1);
  Row x0 = last[0], x1 = last[1], x2 = last[2], x3 = last[3];
  if (mix != nullptr) {
    const Row* m = mix + kRowsPerBlock * (blocks - 1);
    x0 ^= m[0];
    x1 ^= m[1];
    x2 ^= m[2];
    x3 ^= m[3];
  }
  for (size_t i = 0; i < blocks; ++i) {
    const Row* b = in + kRowsPerBlock * i;
    x0 ^= b[0];
    x1 ^= b[1];
    x2 ^= b[2];
    x3 ^= b[3];
    if (mix != nullptr) {
      const Row* m = mix + kRowsPerBlock * i;
      x0 ^= m[0];
      x1 ^= m[1];
      x2 ^= m[2];
      x3 ^= m[3];
    }
    Salsa20_8(x0, x1, x2, x3);
    // Even-numbered results fill the first half of the output, odd-numbered
    // ones the second.
    Row* y = out + kRowsPerBlock * ((i & 1) != 0 ? r + i / 2 : i / 2);
    y[0] = x0;
    y[1] = x1;
    y[2] = x2;
    y[3] = x3;
  }
}

// The little-endian number in the last 64-byte block's first two words
// (words 0 and 1 sit in lane 0 of row 0 and lane 1 of row 3).
inline uint64_t Integerify(const Row* x, size_t r) {
  const Row* last = x + kRowsPerBlock * (2 * r - 1);
  return last[0][0] | (uint64_t{last[3][1]} << 32);
}

}  // namespace

void ScryptBytesToRows(std::span<ScryptRow> lane) {
  for (size_t at = 0; at < lane.size(); at += kRowsPerBlock) {
    uint8_t bytes[64];
    std::memcpy(bytes, &lane[at], sizeof bytes);
    for (int i = 0; i < 16; ++i) {
      const uint8_t* w = bytes + 4 * kWordOfLane[i];
      lane[at + i / 4][i % 4] =
          uint32_t{w[0]} | uint32_t{w[1]} << 8 | uint32_t{w[2]} << 16 | uint32_t{w[3]} << 24;
    }
    sodium_memzero(bytes, sizeof bytes);
  }
}

void ScryptRowsToBytes(std::span<ScryptRow> lane) {
  for (size_t at = 0; at < lane.size(); at += kRowsPerBlock) {
    uint8_t bytes[64];
    for (int i = 0; i < 16; ++i) {
      const uint32_t word = lane[at + i / 4][i % 4];
      uint8_t* w = bytes + 4 * kWordOfLane[i];
      w[0] = static_cast<uint8_t>(word);
      w[1] = static_cast<uint8_t>(word >> 8);
      w[2] = static_cast<uint8_t>(word >> 16);
      w[3] = static_cast<uint8_t>(word >> 24);
    }
    std::memcpy(&lane[at], bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
  }
}

void ScryptRoMix(std::span<ScryptRow> lane, std::span<ScryptRow> table,
                 std::span<ScryptRow> scratch, uint64_t n, size_t r) {
  const size_t rows = kScryptRowsPerR * r;
  Row* v = table.data();
  Row* x = scratch.data();
  Row* y = x + rows;
  // Each table entry is the BlockMix of the one before, written in place.
  std::copy_n(lane.data(), rows, v);
  for (uint64_t i = 0; i + 1 < n; ++i) BlockMix(v + i * rows, nullptr, v + (i + 1) * rows, r);
  BlockMix(v + (n - 1) * rows, nullptr, x, r);
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t j = Integerify(x, r) & (n - 1);
    BlockMix(x, v + j * rows, y, r);
    std::swap(x, y);
  }
  std::copy_n(x, rows, lane.data());
}

}  // namespace korvane::primitives
