#include "primitives/keccak.h"

#include <bit>
#include <cstring>

namespace korvane::primitives {
namespace {

constexpr std::array<uint64_t, 24> kRoundConstants = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

constexpr uint64_t Chi(uint64_t b0, uint64_t b1, uint64_t b2) { return b0 ^ (~b1 & b2); }

// Keccak-f[1600]. Lane (x, y) of the state is s[x + 5 * y]; the lanes live in
// the locals a00 to a24, named by that index, so that the state stays in
// registers. Each round is written out lane by lane: index tables and modulo
// arithmetic would force the state back into memory.
void KeccakF1600(std::array<uint64_t, 25>& s) {
  uint64_t a00 = s[0], a01 = s[1], a02 = s[2], a03 = s[3], a04 = s[4];
  uint64_t a05 = s[5], a06 = s[6], a07 = s[7], a08 = s[8], a09 = s[9];
  uint64_t a10 = s[10], a11 = s[11], a12 = s[12], a13 = s[13], a14 = s[14];
  uint64_t a15 = s[15], a16 = s[16], a17 = s[17], a18 = s[18], a19 = s[19];
  uint64_t a20 = s[20], a21 = s[21], a22 = s[22], a23 = s[23], a24 = s[24];
  for (const uint64_t rc : kRoundConstants) {
    // Theta: every lane takes the parity of two neighbouring columns.
    const uint64_t c0 = a00 ^ a05 ^ a10 ^ a15 ^ a20;
    const uint64_t c1 = a01 ^ a06 ^ a11 ^ a16 ^ a21;
    const uint64_t c2 = a02 ^ a07 ^ a12 ^ a17 ^ a22;
    const uint64_t c3 = a03 ^ a08 ^ a13 ^ a18 ^ a23;
    const uint64_t c4 = a04 ^ a09 ^ a14 ^ a19 ^ a24;
    const uint64_t d0 = c4 ^ std::rotl(c1, 1);
    const uint64_t d1 = c0 ^ std::rotl(c2, 1);
    const uint64_t d2 = c1 ^ std::rotl(c3, 1);
    const uint64_t d3 = c2 ^ std::rotl(c4, 1);
    const uint64_t d4 = c3 ^ std::rotl(c0, 1);
    // Rho and pi together: lane (x, y), rotated by its fixed offset, moves
    // to (y, 2x + 3y); b holds the moved lanes by their new index.
    const uint64_t b00 = a00 ^ d0;
    const uint64_t b01 = std::rotl(a06 ^ d1, 44);
    const uint64_t b02 = std::rotl(a12 ^ d2, 43);
    const uint64_t b03 = std::rotl(a18 ^ d3, 21);
    const uint64_t b04 = std::rotl(a24 ^ d4, 14);
    const uint64_t b05 = std::rotl(a03 ^ d3, 28);
    const uint64_t b06 = std::rotl(a09 ^ d4, 20);
    const uint64_t b07 = std::rotl(a10 ^ d0, 3);
    const uint64_t b08 = std::rotl(a16 ^ d1, 45);
    const uint64_t b09 = std::rotl(a22 ^ d2, 61);
    const uint64_t b10 = std::rotl(a01 ^ d1, 1);
    const uint64_t b11 = std::rotl(a07 ^ d2, 6);
    const uint64_t b12 = std::rotl(a13 ^ d3, 25);
    const uint64_t b13 = std::rotl(a19 ^ d4, 8);
    const uint64_t b14 = std::rotl(a20 ^ d0, 18);
    const uint64_t b15 = std::rotl(a04 ^ d4, 27);
    const uint64_t b16 = std::rotl(a05 ^ d0, 36);
    const uint64_t b17 = std::rotl(a11 ^ d1, 10);
    const uint64_t b18 = std::rotl(a17 ^ d2, 15);
    const uint64_t b19 = std::rotl(a23 ^ d3, 56);
    const uint64_t b20 = std::rotl(a02 ^ d2, 62);
    const uint64_t b21 = std::rotl(a08 ^ d3, 55);
    const uint64_t b22 = std::rotl(a14 ^ d4, 39);
    const uint64_t b23 = std::rotl(a15 ^ d0, 41);
    const uint64_t b24 = std::rotl(a21 ^ d1, 2);
    // Chi along each row, then iota.
    a00 = Chi(b00, b01, b02);
    a01 = Chi(b01, b02, b03);
    a02 = Chi(b02, b03, b04);
    a03 = Chi(b03, b04, b00);
    a04 = Chi(b04, b00, b01);
    a05 = Chi(b05, b06, b07);
    a06 = Chi(b06, b07, b08);
    a07 = Chi(b07, b08, b09);
    a08 = Chi(b08, b09, b05);
    a09 = Chi(b09, b05, b06);
    a10 = Chi(b10, b11, b12);
    a11 = Chi(b11, b12, b13);
    a12 = Chi(b12, b13, b14);
    a13 = Chi(b13, b14, b10);
    a14 = Chi(b14, b10, b11);
    a15 = Chi(b15, b16, b17);
    a16 = Chi(b16, b17, b18);
    a17 = Chi(b17, b18, b19);
    a18 = Chi(b18, b19, b15);
    a19 = Chi(b19, b15, b16);
    a20 = Chi(b20, b21, b22);
    a21 = Chi(b21, b22, b23);
    a22 = Chi(b22, b23, b24);
    a23 = Chi(b23, b24, b20);
    a24 = Chi(b24, b20, b21);
    a00 ^= rc;
  }
  s = {a00, a01, a02, a03, a04, a05, a06, a07, a08, a09, a10, a11, a12,
       a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24};
}

void AbsorbBlock(std::array<uint64_t, 25>& state, const uint8_t* block, size_t rate) {
  static_assert(std::endian::native == std::endian::little);
  for (size_t i = 0; i < rate / 8; ++i) {
    uint64_t lane;
    std::memcpy(&lane, block + 8 * i, 8);
    state[i] ^= lane;
  }
  KeccakF1600(state);
}

}  // namespace

void Keccak256::Update(std::span<const uint8_t> data) {
  // An empty span may carry a null pointer, which memcpy must not see.
  if (data.empty()) return;
  if (buffered_ > 0) {
    const size_t take = std::min(kRate - buffered_, data.size());
    std::memcpy(buffer_.data() + buffered_, data.data(), take);
    buffered_ += take;
    data = data.subspan(take);
    if (buffered_ < kRate) return;
    AbsorbBlock(state_, buffer_.data(), kRate);
    buffered_ = 0;
  }
  while (data.size() >= kRate) {
    AbsorbBlock(state_, data.data(), kRate);
    data = data.subspan(kRate);
  }
  if (!data.empty()) std::memcpy(buffer_.data(), data.data(), data.size());
  buffered_ = data.size();
}

Hash Keccak256::Finish() {
  std::memset(buffer_.data() + buffered_, 0, kRate - buffered_);
  buffer_[buffered_] ^= 0x01;
  buffer_[kRate - 1] ^= 0x80;
  AbsorbBlock(state_, buffer_.data(), kRate);
  Hash out;
  std::memcpy(out.data(), state_.data(), out.size());
  state_ = {};
  buffered_ = 0;
  return out;
}

Hash Keccak(std::span<const uint8_t> data) {
  Keccak256 k;
  k.Update(data);
  return k.Finish();
}

Hash Keccak(std::string_view text) {
  return Keccak(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace korvane::primitives
