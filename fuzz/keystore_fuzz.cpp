// The keystore reader on arbitrary bytes. The key derivation is held to a small
// cost so that each input runs in milliseconds; the reader's own bounds (2 GiB
// of scrypt memory) are what the program uses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wallet/keystore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvane::wallet::KdfLimits limits;
  limits.scrypt_memory = 1 << 20;
  limits.scrypt_work = 1 << 12;
  limits.pbkdf2_iterations = 1 << 12;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  (void)korvane::wallet::DecryptKeystore(json, "password", limits);
  return 0;
}
