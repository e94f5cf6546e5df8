#include "primitives/scrypt.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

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
  // libsodium picks its SIMD code path during initialisation.
  if (sodium_init() < 0) return Fail("scrypt: libsodium failed to initialise");
  static const uint8_t kEmpty = 0;
  const uint8_t* pw = password.empty() ? &kEmpty : password.data();
  const uint8_t* s = salt.empty() ? &kEmpty : salt.data();
  if (crypto_pwhash_scryptsalsa208sha256_ll(pw, password.size(), s, salt.size(), n, r, p,
                                            out.data(), out.size()) != 0) {
    if (errno == ENOMEM || errno == EFBIG) return Fail("scrypt: parameters are too large");
    return Fail(fmt::format("scrypt: {}", std::strerror(errno)));
  }
  return {};
}

}  // namespace korvane::primitives
