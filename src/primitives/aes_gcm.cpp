#include "primitives/aes_gcm.h"

#include <limits>
#include <memory>
#include <string>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sodium.h>

#include "primitives/openssl_cipher.h"

namespace korvane::primitives {
namespace {

// The reason OpenSSL queued for its last failure (and the queue cleared), so
// that a failure never leaks into an unrelated later call.
Error OpenSslError(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return Error{reason != nullptr ? std::string(reason) : std::string(fallback), nullptr};
}

// OpenSSL's AES-256-GCM keyed with `key` and set to `nonce`; `encrypt` picks
// the direction.
Result<CipherCtx> NewOpenSslGcm(std::span<const uint8_t, 32> key,
                                std::span<const uint8_t, 12> nonce, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Wrap("failed to create cipher", OpenSslError("out of memory"));
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(), -1) != 1) {
    return Wrap("failed to create cipher", OpenSslError("AES-256-GCM set-up failed"));
  }
  return ctx;
}

// OpenSSL takes lengths as int.
bool FitsInt(size_t size) { return size <= static_cast<size_t>(std::numeric_limits<int>::max()); }

}  // namespace

bool GcmBackendAvailable(GcmBackend backend) {
  if (backend == GcmBackend::kOpenSsl) return true;
  static const bool sodium = sodium_init() >= 0 && crypto_aead_aes256gcm_is_available() != 0;
  return sodium;
}

GcmBackend PreferredGcmBackend() {
  return GcmBackendAvailable(GcmBackend::kSodium) ? GcmBackend::kSodium : GcmBackend::kOpenSsl;
}

Result<void> AesGcmSeal(GcmBackend backend, std::span<const uint8_t, 32> key,
                        std::span<const uint8_t, 12> nonce, std::span<const uint8_t> plaintext,
                        std::span<uint8_t> ciphertext, std::span<uint8_t, 16> tag) {
  if (ciphertext.size() != plaintext.size()) return Fail("ciphertext buffer has the wrong size");
  if (backend == GcmBackend::kSodium) {
    if (!GcmBackendAvailable(backend)) return Fail("AES-256-GCM is not available in libsodium");
    if (plaintext.size() > crypto_aead_aes256gcm_MESSAGEBYTES_MAX) return Fail("message too long");
    unsigned long long tag_size = 0;
    // libsodium declares the ciphertext pointer non-null even for an empty
    // message, whose span may have no storage.
    uint8_t none = 0;
    uint8_t* const out = ciphertext.empty() ? &none : ciphertext.data();
    if (crypto_aead_aes256gcm_encrypt_detached(out, tag.data(), &tag_size, plaintext.data(),
                                               plaintext.size(), nullptr, 0, nullptr, nonce.data(),
                                               key.data()) != 0) {
      return Fail("AES-GCM encryption failed");
    }
    return {};
  }
  if (!FitsInt(plaintext.size())) return Fail("message too long");
  auto ctx = NewOpenSslGcm(key, nonce, true);
  if (!ctx) return std::unexpected(std::move(ctx.error()));
  int len = 0;
  if ((!plaintext.empty() &&
       EVP_EncryptUpdate(ctx->get(), ciphertext.data(), &len, plaintext.data(),
                         static_cast<int>(plaintext.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx->get(), ciphertext.data() + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()),
                          tag.data()) != 1) {
    return std::unexpected(OpenSslError("AES-GCM encryption failed"));
  }
  return {};
}

bool AesGcmOpen(GcmBackend backend, std::span<const uint8_t, 32> key,
                std::span<const uint8_t, 12> nonce, std::span<const uint8_t> ciphertext,
                std::span<const uint8_t, 16> tag, std::span<uint8_t> plaintext) {
  bool opened = false;
  if (plaintext.size() != ciphertext.size()) {
    opened = false;
  } else if (backend == GcmBackend::kSodium) {
    const uint8_t none = 0;  // see AesGcmSeal
    opened = GcmBackendAvailable(backend) &&
             crypto_aead_aes256gcm_decrypt_detached(
                 plaintext.data(), nullptr, ciphertext.empty() ? &none : ciphertext.data(),
                 ciphertext.size(), tag.data(), nullptr, 0, nonce.data(), key.data()) == 0;
  } else if (FitsInt(ciphertext.size())) {
    auto ctx = NewOpenSslGcm(key, nonce, false);
    int len = 0;
    // OpenSSL's tag setter takes a non-const pointer but only reads it.
    opened = ctx &&
             (ciphertext.empty() ||
              EVP_DecryptUpdate(ctx->get(), plaintext.data(), &len, ciphertext.data(),
                                static_cast<int>(ciphertext.size())) == 1) &&
             EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                                 const_cast<uint8_t*>(tag.data())) == 1 &&
             EVP_DecryptFinal_ex(ctx->get(), plaintext.data() + len, &len) == 1;
    ERR_clear_error();
  }
  // Never hand back bytes that failed authentication.
  if (!opened) OPENSSL_cleanse(plaintext.data(), plaintext.size());
  return opened;
}

}  // namespace korvane::primitives
