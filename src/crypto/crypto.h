#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "eth/secp256k1.h"
#include "platform/secret.h"

namespace korvane::crypto {

// 64 lower-case hex digits; the empty text for an absent key.
[[nodiscard]] platform::Secret PrivateKeyToHex(const std::optional<eth::KeyPair>& key);

// Reads a private key text (optional lower-case "0x", hex digits of either case).
[[nodiscard]] Result<eth::KeyPair> HexToPrivateKey(std::string_view text);

// Signs the Keccak-256 hash of the raw message bytes; 130 lower-case hex digits
// (R, S, V with V the recovery id).
[[nodiscard]] Result<std::string> SignMessage(const eth::KeyPair& key, std::string_view message);

// Whether `signature` over `message` recovers to the address that `address`
// parses to (lenient parse).
[[nodiscard]] Result<bool> VerifySignature(std::string_view address, std::string_view message,
                                           std::string_view signature);

}  // namespace korvane::crypto
