// The lenient address parse never fails, and the checksummed text of any
// result parses back to the same address.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "eth/address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvane::eth;
  const Address address = ParseAddress(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string text = AddressText(address);
  if (text.size() != 42) std::abort();
  if (ParseAddress(text) != address) std::abort();
  if (ParseAddress(AddressLowerHex(address)) != address) std::abort();
  if (ParseAddress(text.substr(2)) != address) std::abort();
  return 0;
}
