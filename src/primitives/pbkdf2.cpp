// The one-block compression entry points of OpenSSL's SHA-2 are deprecated in
// OpenSSL 3 but still exported, and they are what lets an iteration run as two
// bare compressions (through the same SHA-NI/AVX code as the high-level API).
// They also skip the provider set-up that OpenSSL's digest objects and
// one-shot functions run on first use, a few milliseconds per process.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "primitives/pbkdf2.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane::primitives {
namespace {

// What the PBKDF2 loop needs to know of one member of the SHA-2 family.
struct Sha256Hash {
  using Context = SHA256_CTX;
  using Word = uint32_t;
  static constexpr size_t kBlock = 64;
  static constexpr size_t kDigest = 32;
  static void Init(Context& c) { SHA256_Init(&c); }
  static void Update(Context& c, const void* data, size_t size) { SHA256_Update(&c, data, size); }
  static void Final(uint8_t* out, Context& c) { SHA256_Final(out, &c); }
  static void Transform(Context& c, const uint8_t* block) { SHA256_Transform(&c, block); }
  static Word* Chain(Context& c) { return c.h; }
  static const Word* Chain(const Context& c) { return c.h; }
};

struct Sha512Hash {
  using Context = SHA512_CTX;
  using Word = uint64_t;
  static constexpr size_t kBlock = 128;
  static constexpr size_t kDigest = 64;
  static void Init(Context& c) { SHA512_Init(&c); }
  static void Update(Context& c, const void* data, size_t size) { SHA512_Update(&c, data, size); }
  static void Final(uint8_t* out, Context& c) { SHA512_Final(out, &c); }
  static void Transform(Context& c, const uint8_t* block) { SHA512_Transform(&c, block); }
  static Word* Chain(Context& c) { return reinterpret_cast<Word*>(c.h); }
  static const Word* Chain(const Context& c) { return reinterpret_cast<const Word*>(c.h); }
};

constexpr size_t kChainWords = 8;

void StoreBigEndian(uint32_t v, uint8_t* out) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

void StoreBigEndian(uint64_t v, uint8_t* out) {
  StoreBigEndian(static_cast<uint32_t>(v >> 32), out);
  StoreBigEndian(static_cast<uint32_t>(v), out + 4);
}

// Writes the chaining words, big-endian, as the next block's first bytes.
// They are stored in 16-byte pieces: the compression reads its block in
// 16-byte loads, and a load that spans several narrower stores cannot be
// forwarded from them, which would stall every iteration.
template <typename Word>
void ChainToBytes(const Word* chain, uint8_t* out) {
#if defined(__SSE2__)
  constexpr size_t kWordsPerPiece = 16 / sizeof(Word);
  for (size_t piece = 0; piece < kChainWords / kWordsPerPiece; ++piece) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain + kWordsPerPiece * piece));
    // Reverse the bytes of each word: swap its 32-bit halves (64-bit words
    // only), then the 16-bit halves of those, then the bytes of each half.
    if constexpr (sizeof(Word) == 8) v = _mm_shuffle_epi32(v, 0xb1);
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xb1), 0xb1);
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * piece), v);
  }
#else
  for (size_t i = 0; i < kChainWords; ++i) StoreBigEndian(chain[i], out + sizeof(Word) * i);
#endif
}

template <typename Hash>
void Pbkdf2Hmac(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations,
                std::span<uint8_t> out) {
  constexpr size_t kBlock = Hash::kBlock;
  constexpr size_t kDigest = Hash::kDigest;
  using Word = typename Hash::Word;
  using Context = typename Hash::Context;

  // HMAC key block: the password, or its digest when longer than a block.
  std::array<uint8_t, kBlock> key{};
  if (password.size() > kBlock) {
    Context ctx;
    Hash::Init(ctx);
    Hash::Update(ctx, password.data(), password.size());
    Hash::Final(key.data(), ctx);
    OPENSSL_cleanse(&ctx, sizeof ctx);
  } else if (!password.empty()) {
    // An empty password may have no bytes at all to copy from.
    std::memcpy(key.data(), password.data(), password.size());
  }
  std::array<uint8_t, kBlock> pad;
  Context inner;
  Context outer;
  Hash::Init(inner);
  Hash::Init(outer);
  for (size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x36;
  Hash::Update(inner, pad.data(), pad.size());
  for (size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x5c;
  Hash::Update(outer, pad.data(), pad.size());

  // Every message hashed after a pad block below is one digest long, so its
  // block is the digest followed by fixed padding: the 0x80 marker and the
  // bit length of pad block plus digest in the block's last bytes.
  std::array<uint8_t, kBlock> block{};
  block[kDigest] = 0x80;
  constexpr size_t kMessageBits = (kBlock + kDigest) * 8;
  block[kBlock - 2] = static_cast<uint8_t>(kMessageBits >> 8);
  block[kBlock - 1] = static_cast<uint8_t>(kMessageBits);

  // One compression of `block` from the chaining value of `from`; only the
  // eight chaining words are copied, not the whole context.
  Context scratch = inner;
  const auto compress = [&](const Context& from) {
    std::memcpy(Hash::Chain(scratch), Hash::Chain(from), kChainWords * sizeof(Word));
    Hash::Transform(scratch, block.data());
  };

  std::array<Word, kChainWords> acc;
  std::array<uint8_t, kDigest> t;
  size_t written = 0;
  for (uint32_t index = 1; written < out.size(); ++index) {
    // U1 = HMAC(password, salt || INT(index)), through the general API since
    // the salt has any length.
    uint8_t be_index[4];
    StoreBigEndian(index, be_index);
    Context ctx = inner;
    Hash::Update(ctx, salt.data(), salt.size());
    Hash::Update(ctx, be_index, sizeof be_index);
    Hash::Final(block.data(), ctx);
    compress(outer);
    std::copy_n(Hash::Chain(scratch), kChainWords, acc.begin());

    // U2..Uc: each HMAC of a digest is one inner and one outer compression
    // over the precomputed pad states.
    for (uint32_t i = 1; i < iterations; ++i) {
      ChainToBytes(Hash::Chain(scratch), block.data());
      compress(inner);
      ChainToBytes(Hash::Chain(scratch), block.data());
      compress(outer);
      for (size_t w = 0; w < kChainWords; ++w) acc[w] ^= Hash::Chain(scratch)[w];
    }

    for (size_t w = 0; w < kChainWords; ++w) StoreBigEndian(acc[w], t.data() + sizeof(Word) * w);
    const size_t n = std::min(kDigest, out.size() - written);
    std::memcpy(out.data() + written, t.data(), n);
    written += n;
    OPENSSL_cleanse(&ctx, sizeof ctx);
  }
  OPENSSL_cleanse(t.data(), t.size());
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(pad.data(), pad.size());
  OPENSSL_cleanse(block.data(), block.size());
  OPENSSL_cleanse(acc.data(), sizeof acc);
  OPENSSL_cleanse(&scratch, sizeof scratch);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
}

}  // namespace

void Pbkdf2HmacSha256(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations,
                      std::span<uint8_t> out) {
  Pbkdf2Hmac<Sha256Hash>(password, salt, iterations, out);
}

void Pbkdf2HmacSha512(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations,
                      std::span<uint8_t> out) {
  Pbkdf2Hmac<Sha512Hash>(password, salt, iterations, out);
}

std::array<uint8_t, 32> Sha256(std::span<const uint8_t> data) {
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, data.data(), data.size());
  std::array<uint8_t, 32> digest;
  SHA256_Final(digest.data(), &ctx);
  // The context keeps the last block of the input, which may be a secret
  // (mnemonic entropy).
  OPENSSL_cleanse(&ctx, sizeof ctx);
  return digest;
}

}  // namespace korvane::primitives
