#include "eth/bip39.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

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

// Length of the white-space character at the front of `text` (0 when the
// front is not white space). Besides ASCII white space this covers the Unicode
// space characters, so a phrase pasted with no-break or ideographic spaces
// splits the same way.
size_t SpaceLength(std::string_view text) {
  const auto b0 = static_cast<uint8_t>(text[0]);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  if (text.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<uint8_t>(text[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;  // U+0085, U+00A0
    return 0;
  }
  if (text.size() < 3) return 0;
  const auto b1 = static_cast<uint8_t>(text[1]);
  const auto b2 = static_cast<uint8_t>(text[2]);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  if (b0 == 0xE2 && b1 == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
  }
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  return 0;
}

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  size_t i = 0;
  bool in_word = false;
  while (i < text.size()) {
    const size_t space = SpaceLength(text.substr(i));
    if (space == 0) {
      if (!in_word) start = i;
      in_word = true;
      ++i;
      continue;
    }
    if (in_word) words.push_back(text.substr(start, i - start));
    in_word = false;
    i += space;
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

}  // namespace

Result<std::string> EntropyToMnemonic(std::span<const uint8_t> entropy) {
  if (entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0) {
    return Fail("entropy length must be 16 to 32 bytes and a multiple of 4");
  }
  const auto digest = primitives::Sha256(entropy);
  const size_t total_bits = entropy.size() * 8 + entropy.size() / 4;
  auto bit = [&](size_t i) -> int {
    const uint8_t byte = i < entropy.size() * 8 ? entropy[i / 8] : digest[(i / 8) - entropy.size()];
    return (byte >> (7 - i % 8)) & 1;
  };
  std::string out;
  for (size_t w = 0; w < total_bits / 11; ++w) {
    int index = 0;
    for (size_t b = 0; b < 11; ++b) index = (index << 1) | bit(w * 11 + b);
    if (w > 0) out += ' ';
    out += kBip39English[static_cast<size_t>(index)];
  }
  return out;
}

bool IsValidMnemonic(std::string_view phrase) {
  const auto words = SplitWords(phrase);
  const size_t count = words.size();
  if (count < 12 || count > 24 || count % 3 != 0) return false;
  const auto& index = WordIndex();
  // 11 bits per word: the entropy followed by count/3 checksum bits.
  std::array<uint8_t, 33> bits{};
  size_t pos = 0;
  for (const auto word : words) {
    const auto it = index.find(word);
    if (it == index.end()) return false;
    for (int b = 10; b >= 0; --b, ++pos) {
      if ((it->second >> b) & 1) bits[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
    }
  }
  const size_t checksum_bits = count / 3;
  const size_t entropy_bytes = (count * 11 - checksum_bits) / 8;
  const auto digest = primitives::Sha256(std::span(bits).first(entropy_bytes));
  for (size_t i = 0; i < checksum_bits; ++i) {
    const size_t at = entropy_bytes * 8 + i;
    const int have = (bits[at / 8] >> (7 - at % 8)) & 1;
    const int want = (digest[i / 8] >> (7 - i % 8)) & 1;
    if (have != want) return false;
  }
  return true;
}

Result<std::array<uint8_t, 64>> MnemonicToSeed(std::string_view mnemonic,
                                               std::string_view passphrase) {
  if (mnemonic.size() > 1'000'000 || passphrase.size() > 1'000'000) {
    return Fail("mnemonic or passphrase too long");
  }
  std::string salt = "mnemonic";
  salt += passphrase;
  std::array<uint8_t, 64> seed{};
  primitives::Pbkdf2HmacSha512(
      mnemonic, std::span(reinterpret_cast<const uint8_t*>(salt.data()), salt.size()), 2048, seed);
  return seed;
}

}  // namespace korvane::eth
