#include "storage/crypto.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "storage/base64.h"
#include "storage/pbkdf2.h"

namespace korvane::storage {
namespace {

constexpr size_t kSaltSize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 32;
constexpr uint32_t kIterations = 100000;

// The reason OpenSSL queued for its last failure (and the queue cleared), so
// that a failure never leaks into an unrelated later call.
Error OpenSslError(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return Error{reason != nullptr ? std::string(reason) : std::string(fallback), nullptr};
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Wipes the derived key on every way out.
struct Key {
  std::array<uint8_t, kKeySize> bytes{};
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// AES-256 keyed with `key`, in GCM mode with a 12-byte nonce, ready for the
// nonce. `encrypt` picks the direction.
Result<CipherCtx> NewGcm(const Key& key, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Wrap("failed to create cipher", OpenSslError("out of memory"));
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) !=
          1 ||
      EVP_CIPHER_CTX_set_key_length(ctx.get(), kKeySize) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nullptr, -1) != 1) {
    return Wrap("failed to create cipher", OpenSslError("AES-256 set-up failed"));
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1) {
    return Wrap("failed to create GCM", OpenSslError("GCM set-up failed"));
  }
  return ctx;
}

Result<void> RandomFill(std::span<uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    return std::unexpected(OpenSslError("random source failed"));
  }
  return {};
}

std::unexpected<Error> AuthenticationFailed() {
  ERR_clear_error();
  return Wrap("decryption failed (wrong password?)",
              Error{"cipher: message authentication failed", nullptr});
}

}  // namespace

Result<std::string> Encrypt(std::string_view plaintext, std::string_view password) {
  // salt | nonce | ciphertext | tag, filled in place.
  std::vector<uint8_t> sealed(kSaltSize + kNonceSize + plaintext.size() + kTagSize);
  const std::span<uint8_t> salt(sealed.data(), kSaltSize);
  const std::span<uint8_t> nonce(sealed.data() + kSaltSize, kNonceSize);
  uint8_t* const ciphertext = sealed.data() + kSaltSize + kNonceSize;
  uint8_t* const tag = ciphertext + plaintext.size();

  if (auto ok = RandomFill(salt); !ok) return Wrap("failed to generate salt", ok.error());
  Key key;
  Pbkdf2HmacSha256(password, salt, kIterations, key.bytes);
  auto ctx = NewGcm(key, true);
  if (!ctx) return std::unexpected(std::move(ctx.error()));
  if (auto ok = RandomFill(nonce); !ok) return Wrap("failed to generate nonce", ok.error());

  int len = 0;
  if (EVP_EncryptInit_ex(ctx->get(), nullptr, nullptr, nullptr, nonce.data()) != 1 ||
      (!plaintext.empty() && EVP_EncryptUpdate(ctx->get(), ciphertext, &len,
                                               reinterpret_cast<const uint8_t*>(plaintext.data()),
                                               static_cast<int>(plaintext.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx->get(), ciphertext + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) {
    return Wrap("failed to seal", OpenSslError("AES-GCM encryption failed"));
  }
  return Base64Encode(sealed);
}

Result<std::string> Decrypt(std::string_view sealed_text, std::string_view password) {
  auto decoded = Base64Decode(sealed_text);
  if (!decoded) return Wrap("failed to decode base64", std::move(decoded.error()));
  const std::vector<uint8_t>& sealed = *decoded;
  if (sealed.size() < kSaltSize + kNonceSize) return Fail("ciphertext too short");

  Key key;
  Pbkdf2HmacSha256(password, std::span(sealed.data(), kSaltSize), kIterations, key.bytes);
  auto ctx = NewGcm(key, false);
  if (!ctx) return std::unexpected(std::move(ctx.error()));

  const size_t body = sealed.size() - kSaltSize - kNonceSize;
  if (body < kTagSize) return AuthenticationFailed();
  const uint8_t* const nonce = sealed.data() + kSaltSize;
  const uint8_t* const ciphertext = nonce + kNonceSize;
  const size_t ciphertext_size = body - kTagSize;
  std::array<uint8_t, kTagSize> tag;
  std::copy(ciphertext + ciphertext_size, ciphertext + body, tag.begin());

  std::string plaintext(ciphertext_size, '\0');
  auto* const out = reinterpret_cast<uint8_t*>(plaintext.data());
  int len = 0;
  if (EVP_DecryptInit_ex(ctx->get(), nullptr, nullptr, nullptr, nonce) != 1 ||
      (ciphertext_size > 0 && EVP_DecryptUpdate(ctx->get(), out, &len, ciphertext,
                                                static_cast<int>(ciphertext_size)) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx->get(), out + len, &len) != 1) {
    // Never hand back bytes that failed authentication.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return AuthenticationFailed();
  }
  return plaintext;
}

}  // namespace korvane::storage
