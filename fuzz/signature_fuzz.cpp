// Signature checking. The input is used twice: as a signature text (mostly
// exercising the hex and length checks), and, from its first 65 bytes, as a
// well-formed signature over the rest of the input (reaching recovery with
// arbitrary R, S and V).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "crypto/crypto.h"
#include "primitives/hex.h"

namespace {

void Check(std::string_view message, std::string_view signature) {
  using namespace korvane;
  auto ok =
      crypto::VerifySignature("0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf", message, signature);
  if (!ok) {
    const std::string& m = ok.error().message;
    const bool known =
        m.starts_with("invalid signature hex: ") || m.starts_with("invalid signature length: ") ||
        m.starts_with("invalid recovery id: ") || m.starts_with("failed to recover public key: ");
    if (!known) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check("message", text);
  if (size >= 65) {
    const std::string signature = korvane::primitives::ToHex(std::span(data, 65));
    Check(text.substr(65), signature);
  }
  return 0;
}
