#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane::platform {

// Whole pages of memory of their own for secret bytes: zero when handed
// out, kept out of swap where the system allows it (a lock refused by
// RLIMIT_MEMLOCK or by the working-set quota on Windows is no error: the
// pages are still wiped) and out of core dumps, and given back to the system
// as soon as they are released, after being wiped. Throws std::bad_alloc when
// no memory is left.
[[nodiscard]] std::span<uint8_t> AllocateLocked(std::size_t at_least);

// Wipes `pages` (as AllocateLocked returned them), unlocks them and gives
// them back. An empty span is ignored.
void FreeLocked(std::span<uint8_t> pages) noexcept;

}  // namespace korvane::platform
