#include "wallet/keystore.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/json_depth.h"
#include "base/quote.h"
#include "platform/random.h"
#include "primitives/aes.h"
#include "primitives/hex.h"
#include "primitives/keccak.h"
#include "primitives/pbkdf2.h"

namespace korvane::wallet {

namespace {

using Json = nlohmann::ordered_json;
using primitives::Bytes;

// A JSON value as an error names it: "an array", "the number 3.5".
std::string Described(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::null:
      return "null";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return fmt::format("the number {}", v.dump());
    default:
      return "another JSON value";
  }
}

std::unexpected<Error> TypeError(std::string_view member, std::string_view want, const Json& v) {
  return Fail(fmt::format("keystore member '{}' must be {}, not {}", member, want, Described(v)));
}

std::unexpected<Error> MissingError(std::string_view member) {
  return Fail(fmt::format("keystore member '{}' is missing", member));
}

// Where a text stops being JSON, found by a parse that builds nothing.
class SyntaxProbe final : public nlohmann::json_sax<Json> {
 public:
  size_t position = 0;  // characters read when the parser gave up
  size_t token_size = 0;
  int id = 0;  // the parser's error number: 101 syntax, 406 number overflow

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(size_t pos, const std::string& last_token,
                   const nlohmann::json::exception& ex) override {
    position = pos;
    token_size = last_token.size();
    id = ex.id;
    return false;
  }
};

// "invalid keystore JSON: syntax error at line L, column C" and its kin, with
// the column counted in characters (UTF-8 sequences), both from 1. The
// parser's own texts are not shown: they quote its internals.
Error JsonSyntaxError(std::string_view text) {
  SyntaxProbe probe;
  if (Json::sax_parse(text, &probe)) return Error{"invalid keystore JSON", nullptr};
  // The parser counts the character it stopped at (or the end) as read; a
  // number too large is reported after its last digit, and shown at its first.
  size_t at = probe.position > 0 ? probe.position - 1 : 0;
  std::string_view what = "syntax error";
  if (probe.id == 406) {
    what = "number out of range";
    at = probe.position >= probe.token_size ? probe.position - probe.token_size : 0;
  } else if (at >= text.size()) {
    what = "unexpected end of text";
  }
  at = std::min(at, text.size());
  const std::string_view before = text.substr(0, at);
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t line_start =
      before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  size_t column = 1;
  for (const char c : before.substr(line_start)) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
  }
  return Error{fmt::format("invalid keystore JSON: {} at line {}, column {}", what, line, column),
               nullptr};
}

// The members as a decoder fills them: later occurrences overwrite earlier
// ones, objects merge into what is there, null leaves a member unchanged.
struct CryptoMembers {
  std::string cipher;
  std::string ciphertext;
  std::string iv;
  std::string kdf;
  std::optional<Json> kdfparams;  // an object, or absent
  std::string mac;
};

struct KeystoreMembers {
  std::string id;
  Json version = 0;  // a whole number; 0 when absent
  CryptoMembers crypto;
};

Result<void> ReadText(const Json& v, std::string_view member, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return TypeError(member, "a string", v);
  out = v.get<std::string>();
  return {};
}

Result<void> ReadCipherParams(const Json& v, CryptoMembers& out) {
  if (v.is_null()) return {};
  if (!v.is_object()) return TypeError("crypto.cipherparams", "an object", v);
  for (const auto& [key, value] : v.items()) {
    if (MemberNameMatches(key, "iv")) {
      if (auto r = ReadText(value, "crypto.cipherparams.iv", out.iv); !r) return r;
    }
  }
  return {};
}

Result<void> ReadCrypto(const Json& v, CryptoMembers& out) {
  if (v.is_null()) return {};
  if (!v.is_object()) return TypeError("crypto", "an object", v);
  for (const auto& [key, value] : v.items()) {
    Result<void> r;
    if (MemberNameMatches(key, "cipher")) {
      r = ReadText(value, "crypto.cipher", out.cipher);
    } else if (MemberNameMatches(key, "ciphertext")) {
      r = ReadText(value, "crypto.ciphertext", out.ciphertext);
    } else if (MemberNameMatches(key, "cipherparams")) {
      r = ReadCipherParams(value, out);
    } else if (MemberNameMatches(key, "kdf")) {
      r = ReadText(value, "crypto.kdf", out.kdf);
    } else if (MemberNameMatches(key, "kdfparams")) {
      if (value.is_null()) {
        out.kdfparams.reset();
      } else if (!value.is_object()) {
        r = TypeError("crypto.kdfparams", "an object", value);
      } else {
        if (!out.kdfparams) out.kdfparams = Json::object();
        for (const auto& [name, param] : value.items()) (*out.kdfparams)[name] = param;
      }
    } else if (MemberNameMatches(key, "mac")) {
      r = ReadText(value, "crypto.mac", out.mac);
    }
    if (!r) return r;
  }
  return {};
}

Result<KeystoreMembers> ReadMembers(const Json& doc, bool version1) {
  if (!doc.is_object()) {
    return Fail(fmt::format("keystore must be a JSON object, not {}", Described(doc)));
  }
  KeystoreMembers out;
  std::string ignored;
  for (const auto& [key, value] : doc.items()) {
    Result<void> r;
    if (MemberNameMatches(key, "address")) {
      r = ReadText(value, "address", ignored);
    } else if (MemberNameMatches(key, "crypto")) {
      r = ReadCrypto(value, out.crypto);
    } else if (MemberNameMatches(key, "id")) {
      r = ReadText(value, "id", out.id);
    } else if (MemberNameMatches(key, "version")) {
      if (version1) {
        r = ReadText(value, "version", ignored);
      } else if (value.is_number_integer()) {
        out.version = value;
      } else if (!value.is_null()) {
        r = TypeError("version", "a whole number", value);
      }
    }
    if (!r) return std::unexpected(r.error());
  }
  return out;
}

// A kdfparams number as a whole number: the fraction is cut off and values
// beyond the int64 range are held at its ends (each is refused later).
struct WholeNumber {
  int64_t value = 0;
  std::string shown;  // as errors show it: the whole number, or the JSON text when held
};

Result<WholeNumber> WholeParam(const Json& params, const char* name) {
  const std::string member = fmt::format("crypto.kdfparams.{}", name);
  const auto it = params.find(name);
  if (it == params.end()) return MissingError(member);
  if (!it->is_number()) return TypeError(member, "a number", *it);
  if (it->is_number_unsigned()) {
    const auto u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return WholeNumber{INT64_MAX, it->dump()};
    return WholeNumber{static_cast<int64_t>(u), it->dump()};
  }
  if (it->is_number_integer()) return WholeNumber{it->get<int64_t>(), it->dump()};
  // The parser yields only finite numbers.
  const double d = it->get<double>();
  if (d >= 9223372036854775807.0) return WholeNumber{INT64_MAX, it->dump()};
  if (d <= -9223372036854775808.0) return WholeNumber{INT64_MIN, it->dump()};
  const auto whole = static_cast<int64_t>(std::trunc(d));
  return WholeNumber{whole, fmt::format("{}", whole)};
}

Result<std::string> TextParam(const Json& params, const char* name) {
  const std::string member = fmt::format("crypto.kdfparams.{}", name);
  const auto it = params.find(name);
  if (it == params.end()) return MissingError(member);
  if (!it->is_string()) return TypeError(member, "a string", *it);
  return it->get<std::string>();
}

std::span<const uint8_t> TextBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Only the first 32 derived bytes are ever used, and with both functions the
// leading output bytes do not depend on the requested length, so a larger
// dklen (up to kMaxDerivedKeyLength) is honoured without producing bytes
// nobody reads.
using DerivedKey = std::array<uint8_t, 32>;

Result<DerivedKey> DeriveKey(const CryptoMembers& c, std::string_view password,
                             const KdfLimits& limits) {
  if (!c.kdfparams) return MissingError("crypto.kdfparams");
  const Json& params = *c.kdfparams;
  auto salt_text = TextParam(params, "salt");
  if (!salt_text) return std::unexpected(salt_text.error());
  auto salt = primitives::FromHex(*salt_text);
  if (!salt) return std::unexpected(salt.error());
  auto dklen = WholeParam(params, "dklen");
  if (!dklen) return std::unexpected(dklen.error());
  if (dklen->value < 32) {
    return Fail(fmt::format("keystore member 'crypto.kdfparams.dklen' must be at least 32, not {}",
                            dklen->shown));
  }
  if (dklen->value > kMaxDerivedKeyLength) {
    return Fail(fmt::format("keystore member 'crypto.kdfparams.dklen' must be at most {}, not {}",
                            kMaxDerivedKeyLength, dklen->shown));
  }

  DerivedKey key{};
  if (c.kdf == "scrypt") {
    int64_t cost[3];
    const char* names[3] = {"n", "r", "p"};
    for (int i = 0; i < 3; ++i) {
      auto v = WholeParam(params, names[i]);
      if (!v) return std::unexpected(v.error());
      cost[i] = v->value;
    }
    if (auto ok = primitives::CheckScryptParams(cost[0], cost[1], cost[2], limits.scrypt_memory,
                                                limits.scrypt_work);
        !ok) {
      return std::unexpected(ok.error());
    }
    if (auto ok =
            primitives::Scrypt(TextBytes(password), *salt, static_cast<uint64_t>(cost[0]),
                               static_cast<uint32_t>(cost[1]), static_cast<uint32_t>(cost[2]), key);
        !ok) {
      return std::unexpected(ok.error());
    }
    return key;
  }
  if (c.kdf == "pbkdf2") {
    auto iterations = WholeParam(params, "c");
    if (!iterations) return std::unexpected(iterations.error());
    auto prf = TextParam(params, "prf");
    if (!prf) return std::unexpected(prf.error());
    if (*prf != "hmac-sha256") return Fail(fmt::format("unsupported PBKDF2 PRF: {}", *prf));
    // The count is a 32-bit number however high the limit is set.
    const uint64_t max_iterations = std::min<uint64_t>(limits.pbkdf2_iterations, UINT32_MAX);
    if (iterations->value > 0 && static_cast<uint64_t>(iterations->value) > max_iterations) {
      return Fail(fmt::format("pbkdf2: iteration count {} exceeds the limit of {}",
                              iterations->shown, max_iterations));
    }
    // PBKDF2 always runs its first round: a count below 1 means one round.
    const auto rounds = static_cast<uint32_t>(iterations->value < 1 ? 1 : iterations->value);
    primitives::Pbkdf2HmacSha256(password, *salt, rounds, key);
    return key;
  }
  return Fail(fmt::format("unsupported KDF: {}", c.kdf));
}

Result<eth::KeyPair> KeyFromPlaintext(std::span<const uint8_t> plain) {
  if (plain.size() != 32) return Fail("invalid key: invalid length, need 256 bits");
  auto key = eth::KeyPairFromSecret(plain.first<32>());
  if (!key) return Wrap("invalid key", key.error());
  return *key;
}

bool IsVersion1(const Json& doc) {
  if (!doc.is_object()) return false;
  const auto it = doc.find("version");
  return it != doc.end() && it->is_string() && it->get<std::string>() == "1";
}

}  // namespace

Result<std::array<uint8_t, 16>> ParseUUID(std::string_view text) {
  std::array<uint8_t, 16> out{};
  std::string_view s = text;
  switch (s.size()) {
    case 36:
      break;
    case 36 + 9: {
      const std::string_view prefix = s.substr(0, 9);
      if (!MemberNameMatches(prefix, "urn:uuid:") ||
          prefix.find('\xC5') != std::string_view::npos) {
        return Fail(fmt::format("invalid urn prefix: {}", Quote(prefix)));
      }
      s.remove_prefix(9);
      break;
    }
    case 36 + 2:
      if (s.front() != '{' || s.back() != '}') return Fail("invalid UUID format");
      s = s.substr(1, 36);
      break;
    case 32:
      for (size_t i = 0; i < 16; ++i) {
        const int hi = primitives::HexDigitValue(s[2 * i]);
        const int lo = primitives::HexDigitValue(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return Fail("invalid UUID format");
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
      }
      return out;
    default:
      return Fail(fmt::format("invalid UUID length: {}", s.size()));
  }
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') {
    return Fail("invalid UUID format");
  }
  static constexpr size_t kPairs[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 16; ++i) {
    const int hi = primitives::HexDigitValue(s[kPairs[i]]);
    const int lo = primitives::HexDigitValue(s[kPairs[i] + 1]);
    if (hi < 0 || lo < 0) return Fail("invalid UUID format");
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
}

Result<eth::KeyPair> DecryptKeystore(std::string_view json, std::string_view password,
                                     const KdfLimits& limits) {
  if (auto depth = CheckJsonDepth(json); !depth) return std::unexpected(depth.error());
  Json doc;
  try {
    doc = Json::parse(json);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(JsonSyntaxError(json));
  }
  const bool version1 = IsVersion1(doc);
  auto members = ReadMembers(doc, version1);
  if (!members) return std::unexpected(members.error());
  const CryptoMembers& c = members->crypto;

  if (!version1 && members->version != 3) {
    return Fail(fmt::format("version not supported: {}", members->version.dump()));
  }
  if (auto id = ParseUUID(members->id); !id) return std::unexpected(id.error());
  if (!version1 && c.cipher != "aes-128-ctr") {
    return Fail(fmt::format("cipher not supported: {}", c.cipher));
  }
  auto mac = primitives::FromHex(c.mac);
  if (!mac) return std::unexpected(mac.error());
  auto iv = primitives::FromHex(c.iv);
  if (!iv) return std::unexpected(iv.error());
  auto ciphertext = primitives::FromHex(c.ciphertext);
  if (!ciphertext) return std::unexpected(ciphertext.error());
  // Checked before the costly key derivation.
  if (iv->size() != 16) {
    return Fail(fmt::format("keystore member 'crypto.cipherparams.iv' must be 16 bytes, not {}",
                            iv->size()));
  }
  if (version1 && ciphertext->size() % 16 != 0) {
    return Fail(fmt::format(
        "keystore member 'crypto.ciphertext' must be whole 16-byte blocks, not {} bytes",
        ciphertext->size()));
  }

  auto derived = DeriveKey(c, password, limits);
  if (!derived) return std::unexpected(derived.error());

  primitives::Keccak256 hasher;
  hasher.Update(std::span<const uint8_t>(*derived).subspan(16, 16));
  hasher.Update(*ciphertext);
  const primitives::Hash computed = hasher.Finish();
  if (mac->size() != computed.size() || CRYPTO_memcmp(mac->data(), computed.data(), 32) != 0) {
    return Fail("could not decrypt key with given password");
  }

  const auto enc_key = std::span<const uint8_t>(*derived).first(16);
  if (!version1) {
    auto plain = primitives::Aes128Ctr(enc_key, *iv, *ciphertext);
    if (!plain) return std::unexpected(plain.error());
    auto key = KeyFromPlaintext(*plain);
    OPENSSL_cleanse(plain->data(), plain->size());
    OPENSSL_cleanse(derived->data(), derived->size());
    return key;
  }
  const primitives::Hash cbc_key = primitives::Keccak(enc_key);
  auto plain =
      primitives::Aes128CbcDecrypt(std::span<const uint8_t>(cbc_key).first(16), *iv, *ciphertext);
  OPENSSL_cleanse(derived->data(), derived->size());
  if (!plain) return std::unexpected(plain.error());
  const size_t pad = plain->empty() ? 0 : plain->back();
  bool padded = pad >= 1 && pad <= 16 && pad <= plain->size();
  for (size_t i = 0; padded && i < pad; ++i) padded = (*plain)[plain->size() - 1 - i] == pad;
  if (!padded) return Fail("could not decrypt key with given password");
  auto key = KeyFromPlaintext(std::span<const uint8_t>(*plain).first(plain->size() - pad));
  OPENSSL_cleanse(plain->data(), plain->size());
  return key;
}

Result<std::string> EncryptKeystore(const eth::KeyPair& key, std::string_view password,
                                    const ScryptCost& cost) {
  if (auto ok = primitives::CheckScryptParams(static_cast<int64_t>(cost.n), cost.r, cost.p); !ok) {
    return std::unexpected(ok.error());
  }
  std::array<uint8_t, 32> salt{};
  std::array<uint8_t, 16> iv{};
  std::array<uint8_t, 16> id{};
  for (const std::span<uint8_t> field :
       {std::span<uint8_t>(salt), std::span<uint8_t>(iv), std::span<uint8_t>(id)}) {
    if (auto ok = platform::FillRandom(field); !ok) {
      return Wrap("failed to read random bytes", ok.error());
    }
  }
  id[6] = static_cast<uint8_t>((id[6] & 0x0f) | 0x40);  // version 4
  id[8] = static_cast<uint8_t>((id[8] & 0x3f) | 0x80);  // RFC 4122 variant

  DerivedKey derived{};
  if (auto ok = primitives::Scrypt(TextBytes(password), salt, cost.n, cost.r, cost.p, derived);
      !ok) {
    return std::unexpected(ok.error());
  }
  auto ciphertext =
      primitives::Aes128Ctr(std::span<const uint8_t>(derived).first(16), iv, key.secret);
  if (!ciphertext) {
    OPENSSL_cleanse(derived.data(), derived.size());
    return std::unexpected(ciphertext.error());
  }
  primitives::Keccak256 hasher;
  hasher.Update(std::span<const uint8_t>(derived).subspan(16, 16));
  hasher.Update(*ciphertext);
  const primitives::Hash mac = hasher.Finish();
  OPENSSL_cleanse(derived.data(), derived.size());

  const std::string h = primitives::ToHex(id);
  Json doc;
  doc["address"] = primitives::ToHex(eth::AddressOf(key.public_key));
  doc["crypto"]["cipher"] = "aes-128-ctr";
  doc["crypto"]["ciphertext"] = primitives::ToHex(*ciphertext);
  doc["crypto"]["cipherparams"]["iv"] = primitives::ToHex(iv);
  doc["crypto"]["kdf"] = "scrypt";
  doc["crypto"]["kdfparams"]["dklen"] = 32;
  doc["crypto"]["kdfparams"]["n"] = cost.n;
  doc["crypto"]["kdfparams"]["p"] = cost.p;
  doc["crypto"]["kdfparams"]["r"] = cost.r;
  doc["crypto"]["kdfparams"]["salt"] = primitives::ToHex(salt);
  doc["crypto"]["mac"] = primitives::ToHex(mac);
  doc["id"] = fmt::format("{}-{}-{}-{}-{}", h.substr(0, 8), h.substr(8, 4), h.substr(12, 4),
                          h.substr(16, 4), h.substr(20));
  doc["version"] = 3;
  return doc.dump();
}

}  // namespace korvane::wallet
