#include "platform/temporary_name.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/random.h"

namespace korvane::platform {

Result<std::string> TemporaryName() {
  std::array<uint8_t, 8> random{};
  if (auto r = FillRandom(random); !r) return std::unexpected(r.error());
  std::string name = ".";
  char hex[3];
  for (uint8_t b : random) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    name += hex;
  }
  name += ".tmp";
  return name;
}

}  // namespace korvane::platform
