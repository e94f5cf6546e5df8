#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/secret.h"

namespace korvane::storage {

// Seals `plaintext` under `password`: PBKDF2-HMAC-SHA256 (100000 iterations,
// 32-byte random salt) and AES-256-GCM (12-byte random nonce), returned as the
// standard Base64 text of salt | nonce | ciphertext | tag.
[[nodiscard]] Result<std::string> Encrypt(std::string_view plaintext, std::string_view password);

// Opens a text made by Encrypt.
[[nodiscard]] Result<platform::Secret> Decrypt(std::string_view sealed, std::string_view password);

}  // namespace korvane::storage
