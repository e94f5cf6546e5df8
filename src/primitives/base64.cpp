#include "primitives/base64.h"

#include <array>

namespace korvane::primitives {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xff;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = MakeDecodeTable();

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

std::unexpected<Error> Illegal(size_t offset) {
  return Fail("illegal base64 data at input byte " + std::to_string(offset));
}

struct Quantum {
  size_t next = 0;    // offset just past what the quantum consumed
  size_t length = 0;  // decoded bytes it yields (0 to 3)
  bool last = false;  // it ended in padding (or at the end of the text)
};

// Decodes one group of four alphabet characters starting at `si`, skipping
// line breaks. The offsets reported for bad padding follow the common strict
// decoder convention: a pad that comes too early is reported at the pad
// itself, a missing second pad at the end of the text, and anything after the
// pads at its own offset.
Result<Quantum> DecodeQuantum(std::string_view src, size_t si, uint8_t out[3]) {
  uint8_t sextets[4] = {0, 0, 0, 0};
  size_t have = 0;
  while (have < 4) {
    if (si == src.size()) {
      if (have == 0) return Quantum{si, 0, true};
      // An unfinished group: the text lacks its pads.
      return Illegal(si - have);
    }
    const char in = src[si++];
    const uint8_t v = kDecode[static_cast<uint8_t>(in)];
    if (v != kInvalid) {
      sextets[have++] = v;
      continue;
    }
    if (IsLineBreak(in)) continue;
    if (in != '=') return Illegal(si - 1);

    // A pad: only valid in the third or fourth place of a group.
    if (have < 2) return Illegal(si - 1);
    if (have == 2) {
      while (si < src.size() && IsLineBreak(src[si])) ++si;
      if (si == src.size()) return Illegal(src.size());
      if (src[si] != '=') return Illegal(si - 1);
      ++si;
    }
    while (si < src.size() && IsLineBreak(src[si])) ++si;
    if (si < src.size()) return Illegal(si);
    break;
  }
  const uint32_t value = uint32_t{sextets[0]} << 18 | uint32_t{sextets[1]} << 12 |
                         uint32_t{sextets[2]} << 6 | uint32_t{sextets[3]};
  out[0] = static_cast<uint8_t>(value >> 16);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value);
  return Quantum{si, have - 1, have < 4};
}

}  // namespace

void WriteBase64(std::span<const uint8_t> bytes, std::span<uint8_t> out) {
  if (out.size() < Base64Size(bytes.size())) return;
  uint8_t* at = out.data();
  const auto put = [&at](char c) { *at++ = static_cast<uint8_t>(c); };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    put('=');
  }
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
  std::string out(Base64Size(bytes.size()), '\0');
  WriteBase64(bytes, std::span(reinterpret_cast<uint8_t*>(out.data()), out.size()));
  return out;
}

Result<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  size_t si = 0;
  while (si < text.size()) {
    uint8_t group[3];
    auto quantum = DecodeQuantum(text, si, group);
    if (!quantum) return std::unexpected(std::move(quantum.error()));
    out.insert(out.end(), group, group + quantum->length);
    si = quantum->next;
    if (quantum->last) break;
  }
  return out;
}

}  // namespace korvane::primitives
