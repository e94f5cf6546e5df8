#pragma once

#include <array>
#include <string_view>

namespace korvane::eth {

// The BIP-39 English word list, embedded at build time, in index order.
extern const std::array<std::string_view, 2048> kBip39English;

}  // namespace korvane::eth
