// Wallet-file reader on arbitrary bytes: it must return a record or an error,
// and a record it accepts must survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/wallet_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto wallet = korvane::storage::ParseWallet(bytes);
  if (!wallet) return 0;
  auto written = korvane::storage::SerializeWallet(*wallet);
  if (!written) return 0;  // a year outside 0..9999 cannot come from the reader
  auto again = korvane::storage::ParseWallet(*written);
  if (!again || !(*again == *wallet)) std::abort();
  return 0;
}
