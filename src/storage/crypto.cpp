#include "storage/crypto.h"

#include <array>
#include <cstdint>
#include <vector>

#include "platform/random.h"
#include "primitives/aes_gcm.h"
#include "primitives/base64.h"
#include "primitives/pbkdf2.h"

namespace korvane::storage {
using primitives::AesGcmOpen;
using primitives::AesGcmSeal;
using primitives::Base64Decode;
using primitives::Base64Encode;
using primitives::Pbkdf2HmacSha256;
using primitives::PreferredGcmBackend;

namespace {

constexpr size_t kSaltSize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 32;
constexpr uint32_t kIterations = 100000;

std::unexpected<Error> AuthenticationFailed() {
  return Wrap("decryption failed (wrong password?)",
              Error{"cipher: message authentication failed", nullptr});
}

}  // namespace

Result<std::string> Encrypt(std::string_view plaintext, std::string_view password) {
  // salt | nonce | ciphertext | tag, filled in place.
  std::vector<uint8_t> sealed(kSaltSize + kNonceSize + plaintext.size() + kTagSize);
  const std::span<uint8_t> salt(sealed.data(), kSaltSize);
  const std::span<uint8_t, kNonceSize> nonce(sealed.data() + kSaltSize, kNonceSize);
  const std::span<uint8_t> ciphertext(nonce.data() + kNonceSize, plaintext.size());
  const std::span<uint8_t, kTagSize> tag(ciphertext.data() + ciphertext.size(), kTagSize);

  if (auto ok = platform::FillRandom(salt); !ok) return Wrap("failed to generate salt", ok.error());
  platform::Secret key = platform::Secret::Zeroed(kKeySize);
  Pbkdf2HmacSha256(password, salt, kIterations, key.bytes());
  if (auto ok = platform::FillRandom(nonce); !ok) {
    return Wrap("failed to generate nonce", ok.error());
  }
  const std::span<const uint8_t> message(reinterpret_cast<const uint8_t*>(plaintext.data()),
                                         plaintext.size());
  if (auto ok = AesGcmSeal(PreferredGcmBackend(), key.bytes().first<kKeySize>(), nonce, message,
                           ciphertext, tag);
      !ok) {
    return Wrap("failed to seal", ok.error());
  }
  return Base64Encode(sealed);
}

Result<platform::Secret> Decrypt(std::string_view sealed_text, std::string_view password) {
  auto decoded = Base64Decode(sealed_text);
  if (!decoded) return Wrap("failed to decode base64", std::move(decoded.error()));
  const std::vector<uint8_t>& sealed = *decoded;
  if (sealed.size() < kSaltSize + kNonceSize) return Fail("ciphertext too short");

  platform::Secret key = platform::Secret::Zeroed(kKeySize);
  Pbkdf2HmacSha256(password, std::span(sealed.data(), kSaltSize), kIterations, key.bytes());

  const size_t body = sealed.size() - kSaltSize - kNonceSize;
  if (body < kTagSize) return AuthenticationFailed();
  const std::span<const uint8_t, kNonceSize> nonce(sealed.data() + kSaltSize, kNonceSize);
  const std::span<const uint8_t> ciphertext(nonce.data() + kNonceSize, body - kTagSize);
  const std::span<const uint8_t, kTagSize> tag(ciphertext.data() + ciphertext.size(), kTagSize);

  platform::Secret plaintext = platform::Secret::Zeroed(ciphertext.size());
  if (!AesGcmOpen(PreferredGcmBackend(), key.bytes().first<kKeySize>(), nonce, ciphertext, tag,
                  plaintext.bytes())) {
    return AuthenticationFailed();
  }
  return plaintext;
}

}  // namespace korvane::storage
