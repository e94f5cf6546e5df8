#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvane::primitives {

using Hash = std::array<uint8_t, 32>;

// Keccak-256 as Ethereum uses it: the original Keccak padding (domain byte
// 0x01), not the FIPS 202 SHA3-256 padding (0x06).
class Keccak256 {
 public:
  void Update(std::span<const uint8_t> data);
  [[nodiscard]] Hash Finish();

 private:
  static constexpr size_t kRate = 136;
  std::array<uint64_t, 25> state_{};
  std::array<uint8_t, kRate> buffer_{};
  size_t buffered_ = 0;
};

[[nodiscard]] Hash Keccak(std::span<const uint8_t> data);
[[nodiscard]] Hash Keccak(std::string_view text);

}  // namespace korvane::primitives
