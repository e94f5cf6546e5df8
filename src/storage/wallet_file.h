#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/timestamp.h"

namespace korvane::storage {

// The on-disk record of one wallet. Absent members read back as empty fields.
struct StoredWallet {
  std::string Name;
  std::string Address;       // EIP-55 text
  std::string EncryptedKey;  // sealed private key text
  std::string Mnemonic;      // sealed mnemonic; not written when empty
  bool IsHD = false;
  std::string Path;  // not written when empty
  Timestamp CreatedAt;
  friend bool operator==(const StoredWallet&, const StoredWallet&) = default;
};

// The exact bytes of a wallet file: one member per line, two-space indent, no
// final line feed. Fails only when the creation time cannot be written as RFC
// 3339 text.
[[nodiscard]] Result<std::string> SerializeWallet(const StoredWallet& wallet);

// Reads wallet-file bytes: one JSON object whose keys match the members without
// regard to letter case (the last of several matching keys wins), unknown keys
// ignored, null or missing members left empty.
[[nodiscard]] Result<StoredWallet> ParseWallet(std::string_view bytes);

// ParseWallet for the public fields alone: the same outcome for every input,
// but the sealed members are only checked, so EncryptedKey and Mnemonic stay
// empty.
[[nodiscard]] Result<StoredWallet> ParseWalletPublicFields(std::string_view bytes);

// Appends `text` as a JSON string literal, HTML-safe: <, > and & as \u003c,
// \u003e, \u0026, U+2028/U+2029 escaped, and each byte that is not part of
// valid UTF-8 replaced by \ufffd.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace korvane::storage
