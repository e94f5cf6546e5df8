// Feeds arbitrary bytes to the node-answer decoding: the stream splitter used
// by the socket transports, the depth-guarded JSON parse, the JSON-RPC
// envelope check and the quantity and network-id decoders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rpc/response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvane::rpc;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = FindJsonValueEnd(rest);
    if (!end || !*end) break;
    if (**end == 0 || **end > rest.size()) __builtin_trap();
    (void)ParseJson(rest.substr(0, **end));
    rest.remove_prefix(**end);
  }

  auto response = ParseJson(text);
  if (!response) return 0;
  auto result = ResponseResult(*response);
  if (!result) return 0;
  auto quantity = DecodeQuantity(*result, 64);
  if (quantity && (sgn(*quantity) < 0 || mpz_sizeinbase(quantity->get_mpz_t(), 2) > 256)) {
    __builtin_trap();
  }
  auto nonce = DecodeQuantity(*result, 16);
  if (nonce && mpz_sizeinbase(nonce->get_mpz_t(), 2) > 64) __builtin_trap();
  (void)DecodeNetworkId(*result);
  return 0;
}
