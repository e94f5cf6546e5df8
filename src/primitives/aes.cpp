#include "primitives/aes.h"

#include <climits>

#include "primitives/openssl_cipher.h"

namespace korvane::primitives {
namespace {

Result<void> Run(const EVP_CIPHER* cipher, bool encrypt, std::span<const uint8_t> key,
                 std::span<const uint8_t> iv, std::span<const uint8_t> input,
                 std::span<uint8_t> out) {
  if (key.size() != 16 || iv.size() != 16) return Fail("AES: key and IV must be 16 bytes");
  if (out.size() != input.size()) return Fail("AES: output and input sizes differ");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // Without padding both modes write exactly the input's length: counter
  // mode byte for byte, CBC whole blocks (a partial one makes Final fail).
  int len = 0;
  int final_len = 0;
  if (!ctx || input.size() > INT_MAX ||
      EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &len, input.data(), static_cast<int>(input.size())) !=
          1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + len, &final_len) != 1 ||
      static_cast<size_t>(len + final_len) != out.size()) {
    return Fail(encrypt ? "AES encryption failed" : "AES decryption failed");
  }
  return {};
}

}  // namespace

Result<void> Aes128Ctr(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                       std::span<const uint8_t> input, std::span<uint8_t> out) {
  return Run(EVP_aes_128_ctr(), /*encrypt=*/true, key, iv, input, out);
}

Result<void> Aes128CbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                              std::span<const uint8_t> input, std::span<uint8_t> out) {
  return Run(EVP_aes_128_cbc(), /*encrypt=*/false, key, iv, input, out);
}

}  // namespace korvane::primitives
