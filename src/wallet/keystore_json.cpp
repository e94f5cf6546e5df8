#include "wallet/keystore_json.h"

#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"

namespace korvane::wallet {
namespace {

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

}  // namespace

std::unexpected<Error> TypeError(std::string_view member, std::string_view want, const Json& v) {
  return Fail(fmt::format("keystore member '{}' must be {}, not {}", member, want, Described(v)));
}

std::unexpected<Error> MissingError(std::string_view member) {
  return Fail(fmt::format("keystore member '{}' is missing", member));
}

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

bool IsVersion1(const Json& doc) {
  if (!doc.is_object()) return false;
  const auto it = doc.find("version");
  return it != doc.end() && it->is_string() && it->get<std::string>() == "1";
}

}  // namespace korvane::wallet
