#include "primitives/scrypt.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "platform/working_memory.h"
#include "primitives/pbkdf2.h"
#include "primitives/scrypt_mix.h"

namespace korvane::primitives {

Result<void> CheckScryptParams(int64_t n, int64_t r, int64_t p, uint64_t max_memory,
                               uint64_t max_work) {
  if (n <= 1 || (n & (n - 1)) != 0) return Fail("scrypt: N must be > 1 and a power of 2");
  if (r == 0 || p == 0) return Fail("scrypt: r and p must not be 0");
  const auto too_large = [] { return Fail("scrypt: parameters are too large"); };
  if (r < 0 || p < 0) return too_large();
  const auto un = static_cast<uint64_t>(n);
  const auto ur = static_cast<uint64_t>(r);
  const auto up = static_cast<uint64_t>(p);
  // Each factor is checked against the bound before multiplying, so nothing
  // overflows for parameters anywhere in the int64 range.
  if (ur >= (uint64_t{1} << 30) || up >= (uint64_t{1} << 30) || ur * up >= (uint64_t{1} << 30)) {
    return too_large();
  }
  const uint64_t blocks = max_memory / 128;  // 128-byte units
  if (un > blocks / ur || up > blocks / ur) return too_large();
  // Every lane costs at least the key stretching around its mixing, about as
  // much as a table of 1024 entries: a tiny table run for a huge p is no
  // cheaper than that. n < 2^63 and r*p < 2^30: the product needs up to 93 bits.
  const uint64_t counted_n = std::max<uint64_t>(un, kScryptLeastCountedN);
  const auto work = static_cast<unsigned __int128>(counted_n) * ur * up;
  if (work > max_work) {
    return Fail(fmt::format("scrypt: work of {}*r*p = {} exceeds the limit of {}",
                            un < kScryptLeastCountedN ? "1024" : "n", work, max_work));
  }
  return {};
}

Result<void> Scrypt(std::span<const uint8_t> password, std::span<const uint8_t> salt, uint64_t n,
                    uint32_t r, uint32_t p, std::span<uint8_t> out) {
  // Parameters the mixing cannot run with are refused even without limits
  // (an n above the int64 range reads as negative, which is refused too).
  if (auto ok = CheckScryptParams(static_cast<int64_t>(n), r, p, UINT64_MAX, UINT64_MAX); !ok) {
    return ok;
  }
  const size_t lane_rows = kScryptRowsPerR * r;
  // Bounds each part so that the sum of their sizes cannot overflow.
  constexpr size_t kMaxRows = SIZE_MAX / sizeof(ScryptRow) / 4;
  if (p > kMaxRows / lane_rows || n > kMaxRows / lane_rows) {
    return Fail("scrypt: parameters are too large");
  }
  // One run of memory for the table, the lanes' blocks and the mixing's
  // scratch rows, all wiped when it goes.
  const size_t table_rows = lane_rows * static_cast<size_t>(n);
  const size_t block_rows = lane_rows * p;
  platform::WorkingMemory memory((table_rows + block_rows + 2 * lane_rows) * sizeof(ScryptRow));
  if (memory.data() == nullptr) return Fail("scrypt: parameters are too large");
  const std::span<ScryptRow> rows(reinterpret_cast<ScryptRow*>(memory.data()),
                                  memory.size() / sizeof(ScryptRow));
  const std::span<ScryptRow> table = rows.subspan(0, table_rows);
  const std::span<ScryptRow> blocks = rows.subspan(table_rows, block_rows);
  const std::span<ScryptRow> scratch = rows.subspan(table_rows + block_rows);
  const std::span<uint8_t> block_bytes(reinterpret_cast<uint8_t*>(blocks.data()),
                                       blocks.size_bytes());

  const std::string_view text(reinterpret_cast<const char*>(password.data()), password.size());
  Pbkdf2HmacSha256(text, salt, 1, block_bytes);
  for (uint32_t lane = 0; lane < p; ++lane) {
    const std::span<ScryptRow> rows_of_lane = blocks.subspan(lane * lane_rows, lane_rows);
    ScryptBytesToRows(rows_of_lane);
    ScryptRoMix(rows_of_lane, table, scratch, n, r);
    ScryptRowsToBytes(rows_of_lane);
  }
  Pbkdf2HmacSha256(text, block_bytes, 1, out);
  return {};
}

}  // namespace korvane::primitives
