// The one-block compression entry point of OpenSSL's SHA-256 is deprecated in
// OpenSSL 3 but still exported, and it is what lets an iteration run as two
// bare compressions (through the same SHA-NI/AVX code as the high-level API).
#define OPENSSL_SUPPRESS_DEPRECATED

#include "storage/pbkdf2.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane::storage {
namespace {

constexpr size_t kBlock = 64;
constexpr size_t kDigest = 32;

void StoreBigEndian(uint32_t v, uint8_t* out) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

// A block holding a 32-byte digest followed by the SHA-256 padding for a
// message of one block plus that digest (768 bits), the shape of every
// message hashed after the pad block in HMAC of a 32-byte text.
std::array<uint8_t, kBlock> DigestBlockTemplate() {
  std::array<uint8_t, kBlock> block{};
  block[kDigest] = 0x80;
  block[kBlock - 2] = 0x03;  // 768 = 0x0300
  return block;
}

// One compression of `block` starting from the chaining value of `state`;
// only the eight chaining words are copied, not the whole context.
void Compress(const SHA256_CTX& state, const uint8_t* block, SHA256_CTX& out) {
  std::memcpy(out.h, state.h, sizeof out.h);
  SHA256_Transform(&out, block);
}

// Writes the chaining words, big-endian, as the next block's first 32 bytes.
// They are stored in 16-byte pieces: the compression reads its block in
// 16-byte loads, and a load that spans several narrower stores cannot be
// forwarded from them, which would stall every iteration.
void StateToBytes(const SHA256_CTX& ctx, uint8_t* out) {
#if defined(__SSE2__)
  for (size_t half = 0; half < 2; ++half) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ctx.h + 4 * half));
    // Swap the 16-bit halves of each word, then the bytes of each half.
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xb1), 0xb1);
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * half), v);
  }
#else
  for (size_t i = 0; i < 8; ++i) StoreBigEndian(ctx.h[i], out + 4 * i);
#endif
}

}  // namespace

void Pbkdf2HmacSha256(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations,
                      std::span<uint8_t> out) {
  // HMAC key block: the password, or its digest when longer than a block.
  std::array<uint8_t, kBlock> key{};
  if (password.size() > kBlock) {
    SHA256(reinterpret_cast<const uint8_t*>(password.data()), password.size(), key.data());
  } else {
    std::memcpy(key.data(), password.data(), password.size());
  }
  std::array<uint8_t, kBlock> pad;
  SHA256_CTX inner;
  SHA256_CTX outer;
  SHA256_Init(&inner);
  SHA256_Init(&outer);
  for (size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x36;
  SHA256_Update(&inner, pad.data(), pad.size());
  for (size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x5c;
  SHA256_Update(&outer, pad.data(), pad.size());

  std::array<uint8_t, kBlock> block = DigestBlockTemplate();
  SHA256_CTX scratch = inner;
  std::array<uint32_t, 8> acc;
  size_t written = 0;
  for (uint32_t index = 1; written < out.size(); ++index) {
    // U1 = HMAC(password, salt || INT(index)), through the general API since
    // the salt has any length.
    uint8_t be_index[4];
    StoreBigEndian(index, be_index);
    SHA256_CTX ctx = inner;
    SHA256_Update(&ctx, salt.data(), salt.size());
    SHA256_Update(&ctx, be_index, sizeof be_index);
    SHA256_Final(block.data(), &ctx);
    Compress(outer, block.data(), scratch);
    std::copy(std::begin(scratch.h), std::end(scratch.h), acc.begin());

    // U2..Uc: each HMAC of a 32-byte digest is one inner and one outer
    // compression over the precomputed pad states.
    for (uint32_t i = 1; i < iterations; ++i) {
      StateToBytes(scratch, block.data());
      Compress(inner, block.data(), scratch);
      StateToBytes(scratch, block.data());
      Compress(outer, block.data(), scratch);
      for (size_t w = 0; w < 8; ++w) acc[w] ^= scratch.h[w];
    }

    uint8_t t[kDigest];
    for (size_t w = 0; w < 8; ++w) StoreBigEndian(acc[w], t + 4 * w);
    const size_t n = std::min(kDigest, out.size() - written);
    std::memcpy(out.data() + written, t, n);
    written += n;
    OPENSSL_cleanse(t, sizeof t);
  }
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(pad.data(), pad.size());
  OPENSSL_cleanse(block.data(), block.size());
  OPENSSL_cleanse(acc.data(), sizeof acc);
  OPENSSL_cleanse(&scratch, sizeof scratch);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
}

}  // namespace korvane::storage
