#include "eth/bip39.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include <openssl/crypto.h>

#include "base/utf8.h"
#include "eth/bip39_wordlist.h"
#include "primitives/pbkdf2.h"

namespace korvane::eth {
namespace {

const std::unordered_map<std::string_view, int>& WordIndex() {
  static const auto* const index = [] {
    auto* map = new std::unordered_map<std::string_view, int>();
    map->reserve(kBip39English.size());
    for (size_t i = 0; i < kBip39English.size(); ++i) {
      map->emplace(kBip39English[i], static_cast<int>(i));
    }
    return map;
  }();
  return *index;
}

}  // namespace

Result<platform::Secret> EntropyToMnemonic(std::span<const uint8_t> entropy) {
  if (entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0) {
    return Fail("entropy length must be 16 to 32 bytes and a multiple of 4");
  }
  // The checksum bits belong to the mnemonic: the digest is wiped with it.
  auto digest = primitives::Sha256(entropy);
  const size_t total_bits = entropy.size() * 8 + entropy.size() / 4;
  auto bit = [&](size_t i) -> int {
    const uint8_t byte = i < entropy.size() * 8 ? entropy[i / 8] : digest[(i / 8) - entropy.size()];
    return (byte >> (7 - i % 8)) & 1;
  };
  const size_t count = total_bits / 11;
  platform::Secret out;
  // The longest word has 8 letters: room for every word and space at once,
  // so the text never moves while it is built.
  out.Reserve(count * 9);
  for (size_t w = 0; w < count; ++w) {
    int index = 0;
    for (size_t b = 0; b < 11; ++b) index = (index << 1) | bit(w * 11 + b);
    if (w > 0) out.Append(" ");
    out.Append(kBip39English[static_cast<size_t>(index)]);
  }
  OPENSSL_cleanse(digest.data(), digest.size());
  return out;
}

bool IsValidMnemonic(std::string_view phrase) {
  const auto words = SplitWords(phrase);
  const size_t count = words.size();
  if (count < 12 || count > 24 || count % 3 != 0) return false;
  const auto& index = WordIndex();
  // 11 bits per word: the entropy followed by count/3 checksum bits. The
  // entropy is the wallet's secret: wiped on every way out.
  struct Bits {
    std::array<uint8_t, 33> bytes{};
    std::array<uint8_t, 32> digest{};
    ~Bits() {
      OPENSSL_cleanse(bytes.data(), bytes.size());
      OPENSSL_cleanse(digest.data(), digest.size());
    }
  } bits;
  size_t pos = 0;
  for (const std::string_view word : words) {
    const auto it = index.find(word);
    if (it == index.end()) return false;
    for (int b = 10; b >= 0; --b, ++pos) {
      if ((it->second >> b) & 1) bits.bytes[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
    }
  }
  const size_t checksum_bits = count / 3;
  const size_t entropy_bytes = (count * 11 - checksum_bits) / 8;
  bits.digest = primitives::Sha256(std::span(bits.bytes).first(entropy_bytes));
  for (size_t i = 0; i < checksum_bits; ++i) {
    const size_t at = entropy_bytes * 8 + i;
    const int have = (bits.bytes[at / 8] >> (7 - at % 8)) & 1;
    const int want = (bits.digest[i / 8] >> (7 - i % 8)) & 1;
    if (have != want) return false;
  }
  return true;
}

Result<platform::Secret> MnemonicToSeed(std::string_view mnemonic, std::string_view passphrase) {
  if (mnemonic.size() > 1'000'000 || passphrase.size() > 1'000'000) {
    return Fail("mnemonic or passphrase too long");
  }
  // The passphrase is the wallet password: its salt is a secret too.
  platform::Secret salt;
  salt.Reserve(8 + passphrase.size());
  salt.Append("mnemonic");
  salt.Append(passphrase);
  platform::Secret seed = platform::Secret::Zeroed(64);
  primitives::Pbkdf2HmacSha512(mnemonic, salt.bytes(), 2048, seed.bytes());
  return seed;
}

}  // namespace korvane::eth
