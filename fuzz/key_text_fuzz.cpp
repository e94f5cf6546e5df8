// Private-key text: any input either fails with one of the documented
// messages or gives a key whose text is the input's digits, lower-cased.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = crypto::HexToPrivateKey(text);
  if (!key) {
    const std::string& m = key.error().message;
    const bool known = m.starts_with("invalid hex character ") ||
                       m == "invalid hex data for private key" ||
                       m == "invalid length, need 256 bits" || m == "invalid private key, >=N" ||
                       m == "invalid private key, zero or negative";
    if (!known) std::abort();
    return 0;
  }
  if (text.starts_with("0x")) text.remove_prefix(2);
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A key pair is moved, never copied: its secret lives in memory of its own.
  const std::optional<eth::KeyPair> held(std::move(*key));
  if (crypto::PrivateKeyToHex(held).view() != lower) std::abort();
  return 0;
}
