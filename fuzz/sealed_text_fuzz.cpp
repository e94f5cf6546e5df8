// The sealed-text decoder: Base64 decoding of arbitrary text, and Decrypt on
// every text that fails before the key derivation (bad Base64 or fewer than
// 44 bytes), so that each run stays fast.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "primitives/base64.h"
#include "storage/crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvane::storage;
  using namespace korvane::primitives;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = Base64Decode(text);
  if (decoded) {
    // Whatever decodes re-encodes to a text that decodes to the same bytes.
    auto again = Base64Decode(Base64Encode(*decoded));
    if (!again || *again != *decoded) std::abort();
    // Never more bytes than three per four characters.
    if (decoded->size() > size / 4 * 3) std::abort();
  }
  if (decoded && decoded->size() >= 44) return 0;

  auto opened = Decrypt(text, "fuzz");
  if (opened) std::abort();
  const std::string& message = opened.error().message;
  if (!decoded) {
    if (message != "failed to decode base64: " + decoded.error().message) std::abort();
    if (!decoded.error().message.starts_with("illegal base64 data at input byte ")) std::abort();
  } else if (message != "ciphertext too short") {
    std::abort();
  }
  return 0;
}
