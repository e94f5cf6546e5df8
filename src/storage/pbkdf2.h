#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korvane::storage {

// PBKDF2 with HMAC-SHA256 (RFC 8018), filling all of `out`. The HMAC pad
// states are computed once, so each iteration costs exactly two SHA-256
// block compressions. `iterations` must be at least 1.
void Pbkdf2HmacSha256(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations,
                      std::span<uint8_t> out);

}  // namespace korvane::storage
