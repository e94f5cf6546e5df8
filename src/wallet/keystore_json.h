#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

// Reading keystore JSON, for the keystore reader and its key derivation
// only: members as a case-folding decoder fills them, and errors in the
// reader's own words (no text of the JSON library is passed on).
namespace korvane::wallet {

using Json = nlohmann::ordered_json;

// "keystore member 'M' must be WANT, not an array" and its kin.
[[nodiscard]] std::unexpected<Error> TypeError(std::string_view member, std::string_view want,
                                               const Json& v);
// "keystore member 'M' is missing".
[[nodiscard]] std::unexpected<Error> MissingError(std::string_view member);

// "invalid keystore JSON: syntax error at line L, column C" and its kin, with
// the column counted in characters (UTF-8 sequences), both from 1.
[[nodiscard]] Error JsonSyntaxError(std::string_view text);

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

// The members of a parsed keystore (version 1 keeps its crypto members
// under "Crypto").
[[nodiscard]] Result<KeystoreMembers> ReadMembers(const Json& doc, bool version1);

// Whether the document is a version 1 keystore ("version": "1").
[[nodiscard]] bool IsVersion1(const Json& doc);

// A kdfparams number as a whole number: the fraction is cut off and values
// beyond the int64 range are held at its ends (each is refused later).
struct WholeNumber {
  int64_t value = 0;
  std::string shown;  // as errors show it: the whole number, or the JSON text when held
};
[[nodiscard]] Result<WholeNumber> WholeParam(const Json& params, const char* name);

// A kdfparams member that must be a string.
[[nodiscard]] Result<std::string> TextParam(const Json& params, const char* name);

}  // namespace korvane::wallet
