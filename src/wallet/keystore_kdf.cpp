#include "wallet/keystore_kdf.h"

#include <algorithm>
#include <climits>

#include <fmt/format.h>

#include "primitives/hex.h"
#include "primitives/pbkdf2.h"
#include "primitives/scrypt.h"

namespace korvane::wallet {

std::span<const uint8_t> TextBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

Result<platform::Secret> DeriveKey(const CryptoMembers& c, std::string_view password,
                                   const KdfLimits& limits) {
  if (!c.kdfparams) return MissingError("crypto.kdfparams");
  const Json& params = *c.kdfparams;
  auto salt_text = TextParam(params, "salt");
  if (!salt_text) return std::unexpected(salt_text.error());
  auto salt = primitives::FromHex(*salt_text);
  if (!salt) return std::unexpected(salt.error());
  auto dklen = WholeParam(params, "dklen");
  if (!dklen) return std::unexpected(dklen.error());
  if (dklen->value < 32) {
    return Fail(fmt::format("keystore member 'crypto.kdfparams.dklen' must be at least 32, not {}",
                            dklen->shown));
  }
  if (dklen->value > kMaxDerivedKeyLength) {
    return Fail(fmt::format("keystore member 'crypto.kdfparams.dklen' must be at most {}, not {}",
                            kMaxDerivedKeyLength, dklen->shown));
  }

  platform::Secret key = platform::Secret::Zeroed(kDerivedKeySize);
  if (c.kdf == "scrypt") {
    int64_t cost[3];
    const char* names[3] = {"n", "r", "p"};
    for (int i = 0; i < 3; ++i) {
      auto v = WholeParam(params, names[i]);
      if (!v) return std::unexpected(v.error());
      cost[i] = v->value;
    }
    if (auto ok = primitives::CheckScryptParams(cost[0], cost[1], cost[2], limits.scrypt_memory,
                                                limits.scrypt_work);
        !ok) {
      return std::unexpected(ok.error());
    }
    if (auto ok = primitives::Scrypt(TextBytes(password), *salt, static_cast<uint64_t>(cost[0]),
                                     static_cast<uint32_t>(cost[1]), static_cast<uint32_t>(cost[2]),
                                     key.bytes());
        !ok) {
      return std::unexpected(ok.error());
    }
    return key;
  }
  if (c.kdf == "pbkdf2") {
    auto iterations = WholeParam(params, "c");
    if (!iterations) return std::unexpected(iterations.error());
    auto prf = TextParam(params, "prf");
    if (!prf) return std::unexpected(prf.error());
    if (*prf != "hmac-sha256") return Fail(fmt::format("unsupported PBKDF2 PRF: {}", *prf));
    // The count is a 32-bit number however high the limit is set.
    const uint64_t max_iterations = std::min<uint64_t>(limits.pbkdf2_iterations, UINT32_MAX);
    if (iterations->value > 0 && static_cast<uint64_t>(iterations->value) > max_iterations) {
      return Fail(fmt::format("pbkdf2: iteration count {} exceeds the limit of {}",
                              iterations->shown, max_iterations));
    }
    // PBKDF2 always runs its first round: a count below 1 means one round.
    const auto rounds = static_cast<uint32_t>(iterations->value < 1 ? 1 : iterations->value);
    primitives::Pbkdf2HmacSha256(password, *salt, rounds, key.bytes());
    return key;
  }
  return Fail(fmt::format("unsupported KDF: {}", c.kdf));
}

}  // namespace korvane::wallet
