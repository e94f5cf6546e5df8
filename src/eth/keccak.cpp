#include "eth/keccak.h"

#include <bit>
#include <cstring>

namespace korvane::eth {
namespace {

constexpr std::array<uint64_t, 24> kRoundConstants = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// Rotation offsets and lane order of the combined rho and pi steps.
constexpr std::array<int, 24> kRho = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                      27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
constexpr std::array<int, 24> kPi = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                     15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

void KeccakF1600(std::array<uint64_t, 25>& a) {
  for (uint64_t rc : kRoundConstants) {
    uint64_t c[5];
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x) {
      const uint64_t d = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
      for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
    }
    uint64_t carry = a[1];
    for (int i = 0; i < 24; ++i) {
      const int j = kPi[i];
      const uint64_t next = a[j];
      a[j] = std::rotl(carry, kRho[i]);
      carry = next;
    }
    for (int y = 0; y < 25; y += 5) {
      uint64_t row[5];
      for (int x = 0; x < 5; ++x) row[x] = a[y + x];
      for (int x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
    }
    a[0] ^= rc;
  }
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

}  // namespace korvane::eth
