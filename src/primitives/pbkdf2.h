#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvane::primitives {

// PBKDF2 (RFC 8018) with HMAC-SHA256 or HMAC-SHA512, filling all of `out`.
// The HMAC pad states are computed once, so each iteration costs exactly two
// block compressions. `iterations` must be at least 1.
void Pbkdf2HmacSha256(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations,
                      std::span<uint8_t> out);
void Pbkdf2HmacSha512(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations,
                      std::span<uint8_t> out);

// Plain SHA-256 of `data`.
[[nodiscard]] std::array<uint8_t, 32> Sha256(std::span<const uint8_t> data);

}  // namespace korvane::primitives
