#include "wallet/wallet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "crypto/crypto.h"
#include "eth/bip39.h"
#include "eth/bip39_wordlist.h"
#include "platform/clock.h"
#include "primitives/hex.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace korvane::wallet {
namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The words as ImportFromMnemonic takes them.
std::vector<std::string_view> Views(const std::vector<std::string>& words) {
  return {words.begin(), words.end()};
}

auto Tie(const Timestamp& t) {
  return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second, t.nanosecond);
}

// Every record these operations return is complete and self-consistent.
void ExpectSimple(const Wallet& w, std::string_view name) {
  EXPECT_EQ(w.Name, name);
  ASSERT_TRUE(w.PrivateKey.has_value());
  ASSERT_TRUE(w.PublicKey.has_value());
  EXPECT_EQ(*w.PublicKey, w.PrivateKey->public_key);
  EXPECT_EQ(w.Address, eth::AddressOf(w.PrivateKey->public_key));
  EXPECT_FALSE(w.IsHD);
  EXPECT_EQ(w.Mnemonic.view(), "");
  EXPECT_EQ(w.Path, "");
}

TEST(Wallet, CreateSimpleWalletFillsTheRecordAtTheCurrentTime) {
  const Timestamp before = platform::Now();
  const auto w = CreateSimpleWallet("alice", "unused");
  const Timestamp after = platform::Now();
  ASSERT_TRUE(w.has_value()) << w.error().message;
  ExpectSimple(*w, "alice");
  EXPECT_EQ(w->CreatedAt.offset_seconds, after.offset_seconds);
  EXPECT_LE(Tie(before), Tie(w->CreatedAt));
  EXPECT_LE(Tie(w->CreatedAt), Tie(after));
  const auto other = CreateSimpleWallet("alice", "unused");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->PrivateKey->secret, w->PrivateKey->secret);
}

// Keys and addresses computed by @noble/curves and @noble/hashes.
TEST(Wallet, ImportFromPrivateKeyMatchesIndependentAddresses) {
  const auto fixture = test::LoadJson(test::FixturePath("mnemonic_keys.json"));
  ASSERT_FALSE(fixture["cases"].empty());
  for (const auto& c : fixture["cases"]) {
    const std::string hex = c["private_key"];
    std::string upper = hex;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& text : {hex, "0x" + hex, upper, "0x" + upper}) {
      const auto w = ImportFromPrivateKey("k", text, "unused");
      ASSERT_TRUE(w.has_value()) << text << ": " << w.error().message;
      ExpectSimple(*w, "k");
      EXPECT_EQ(primitives::ToHex(w->Address), c["address"].get<std::string>());
      EXPECT_EQ(primitives::ToHex(w->PrivateKey->secret.bytes()), hex);
    }
  }
}

TEST(Wallet, ImportFromPrivateKeyRefusals) {
  const std::string n = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"0X" + std::string(64, '1'),
       "invalid private key: invalid hex character 'X' in private key"},
      {"", "invalid private key: invalid length, need 256 bits"},
      {"0x", "invalid private key: invalid length, need 256 bits"},
      {std::string(66, '1'), "invalid private key: invalid length, need 256 bits"},
      {std::string(63, '1'), "invalid private key: invalid hex data for private key"},
      {std::string(64, '0'), "invalid private key: invalid private key, zero or negative"},
      {n, "invalid private key: invalid private key, >=N"},
      {std::string(64, 'f'), "invalid private key: invalid private key, >=N"},
  };
  for (const auto& c : cases) {
    const auto w = ImportFromPrivateKey("k", c.text, "pw");
    ASSERT_FALSE(w.has_value()) << c.text;
    EXPECT_EQ(w.error().message, c.error);
    ASSERT_NE(w.error().Cause(), nullptr);  // the key reader's error is kept
  }
}

// PBKDF2-HMAC-SHA512 over the exact bytes, the first 32 bytes as the key; made
// with @scure/bip39 and @noble (composed and decomposed non-ASCII passphrases,
// the empty one, surrounding spaces).
TEST(Wallet, ImportFromMnemonicMatchesIndependentDerivation) {
  const auto fixture = test::LoadJson(test::FixturePath("mnemonic_keys.json"));
  ASSERT_FALSE(fixture["cases"].empty());
  for (const auto& c : fixture["cases"]) {
    const std::string words = c["words"];
    const std::string passphrase = c["passphrase"];
    SCOPED_TRACE(words + " / " + passphrase);
    const auto w = ImportFromMnemonic("m", Views(Words(words)), passphrase);
    ASSERT_TRUE(w.has_value()) << w.error().message;
    EXPECT_EQ(primitives::ToHex(w->PrivateKey->secret.bytes()),
              c["private_key"].get<std::string>());
    EXPECT_EQ(primitives::ToHex(w->Address), c["address"].get<std::string>());
    EXPECT_EQ(w->Mnemonic.view(), words);
    EXPECT_TRUE(w->IsHD);
    EXPECT_EQ(w->Path, "m/44'/60'/0'/0/0");
    EXPECT_EQ(w->Name, "m");
    ASSERT_TRUE(w->PublicKey.has_value());
    EXPECT_EQ(*w->PublicKey, w->PrivateKey->public_key);
  }
}

// The published seeds under "TREZOR": their first 32 bytes are our key.
TEST(Wallet, ImportFromMnemonicUsesFirstHalfOfPublishedSeeds) {
  const auto vectors = test::LoadJson(test::VectorPath("bip39-english.json"));
  for (const auto& v : vectors["english"]) {
    const auto w = ImportFromMnemonic("v", Views(Words(v[1])), "TREZOR");
    ASSERT_TRUE(w.has_value()) << w.error().message;
    EXPECT_EQ(primitives::ToHex(w->PrivateKey->secret.bytes()),
              v[2].get<std::string>().substr(0, 64));
  }
}

TEST(Wallet, ImportFromMnemonicRefusals) {
  const std::string good =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  for (const std::string& text : {
           std::string(
               "Legal winner thank year wave sausage worth useful legal winner thank yellow"),
           good + " legal",
           std::string("legal winner thank year wave sausage worth useful legal winner thank year"),
           std::string(""),
       }) {
    const auto w = ImportFromMnemonic("m", Views(Words(text)), "");
    ASSERT_FALSE(w.has_value()) << text;
    EXPECT_EQ(w.error().message, "invalid mnemonic phrase");
    EXPECT_EQ(w.error().Cause(), nullptr);
  }
}

// The commands split the typed text at every run of white space, Unicode's
// included, and hand over the words: however wide the gaps were, the key is
// the one the single-spaced words give (computed independently), and so is
// the stored mnemonic.
TEST(Wallet, ExtraSpacesBetweenSplitWordsDoNotChangeTheKey) {
  // ASCII runs, a line break, NEL, no-break space, em space, line separator,
  // narrow no-break space, ideographic space.
  const std::string gaps[] = {"   ",          " \t ",         "\r\n",
                              "\xC2\x85",     "\xC2\xA0",     "\xE2\x80\x83",
                              "\xE2\x80\xA8", "\xE2\x80\xAF", "\xE3\x80\x80 "};
  const auto fixture = test::LoadJson(test::FixturePath("mnemonic_keys.json"));
  ASSERT_FALSE(fixture["cases"].empty());
  for (const auto& c : fixture["cases"]) {
    const std::string words = c["words"];
    const std::string passphrase = c["passphrase"];
    const std::vector<std::string> single = Words(words);
    std::string spaced = "\n\xE3\x80\x80" + single[0];
    for (size_t i = 1; i < single.size(); ++i) spaced += gaps[i % std::size(gaps)] + single[i];
    spaced += " \t\xE2\x80\x83";
    SCOPED_TRACE(spaced + " / " + passphrase);
    const auto w = ImportFromMnemonic("m", SplitWords(spaced), passphrase);
    ASSERT_TRUE(w.has_value()) << w.error().message;
    EXPECT_EQ(primitives::ToHex(w->PrivateKey->secret.bytes()),
              c["private_key"].get<std::string>());
    EXPECT_EQ(primitives::ToHex(w->Address), c["address"].get<std::string>());
    EXPECT_EQ(w->Mnemonic.view(), words);
  }
}

TEST(Wallet, CreateHDWalletRestoresOnlyUnderItsPassword) {
  const auto w = CreateHDWallet("hd", "horse battery");
  ASSERT_TRUE(w.has_value()) << w.error().message;
  const auto words = Words(std::string(w->Mnemonic.view()));
  ASSERT_EQ(words.size(), 12u);
  EXPECT_EQ(w->Mnemonic.view().find("  "), std::string::npos);
  for (const auto& word : words) {
    EXPECT_NE(std::find(eth::kBip39English.begin(), eth::kBip39English.end(), word),
              eth::kBip39English.end())
        << word;
  }
  EXPECT_TRUE(eth::IsValidMnemonic(w->Mnemonic.view()));
  EXPECT_TRUE(w->IsHD);
  EXPECT_EQ(w->Path, "m/44'/60'/0'/0/0");
  EXPECT_EQ(w->Address, eth::AddressOf(w->PrivateKey->public_key));

  const auto same = ImportFromMnemonic("x", Views(words), "horse battery");
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->Address, w->Address);
  for (const char* other : {"", "horse battery ", "Horse battery"}) {
    const auto diff = ImportFromMnemonic("x", Views(words), other);
    ASSERT_TRUE(diff.has_value());
    EXPECT_NE(diff->Address, w->Address) << other;
  }
  const auto again = CreateHDWallet("hd", "horse battery");
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->Mnemonic, w->Mnemonic);
}

std::string KeystorePath(const std::string& file) { return test::FixturePath("keystores/" + file); }

TEST(Wallet, ImportFromKeystoreTakesTheDecryptedKeysAddress) {
  const auto manifest = test::LoadJson(test::FixturePath("keystores/cases.json"));
  for (const auto& c : manifest["cases"]) {
    const std::string file = c["file"];
    if (file != "v3_other_address.json" && file != "ethers_n262144_r8_p1.json" &&
        file != "v1_pbkdf2.json") {
      continue;
    }
    SCOPED_TRACE(file);
    // The fourth argument (the new wallet's password) plays no part.
    const auto w =
        ImportFromKeystore("ks", KeystorePath(file), c["password"].get<std::string>(), "other");
    ASSERT_TRUE(w.has_value()) << w.error().message;
    ExpectSimple(*w, "ks");
    EXPECT_EQ(primitives::ToHex(w->Address), c["address"].get<std::string>());
  }
}

TEST(Wallet, ImportFromKeystoreMessages) {
  test::TempDir dir;
  const auto write = [&](const std::string& name, nlohmann::json doc) {
    const std::string path = dir.path() + "/" + name;
    test::WriteFile(path, doc.dump());
    return path;
  };
  const auto base = test::LoadJson(KeystorePath("v3_pbkdf2.json"));
  auto v2 = base;
  v2["version"] = 2;
  auto none = base;
  none.erase("version");
  auto kdf = base;
  kdf["crypto"]["kdf"] = "bcrypt";
  const std::string prefix = "failed to decrypt keystore (wrong password?): ";
  const struct {
    std::string path;
    std::string password;
    std::string error;
  } cases[] = {
      {KeystorePath("v3_pbkdf2.json"), "wrong",
       prefix + "could not decrypt key with given password"},
      // No keystore password means the empty one, never the wallet password.
      {KeystorePath("v3_pbkdf2.json"), "", prefix + "could not decrypt key with given password"},
      {write("v2.json", v2), "correct horse", prefix + "version not supported: 2"},
      {write("none.json", none), "correct horse", prefix + "version not supported: 0"},
      {write("kdf.json", kdf), "correct horse", prefix + "unsupported KDF: bcrypt"},
  };
  for (const auto& c : cases) {
    const auto w = ImportFromKeystore("ks", c.path, c.password, "correct horse");
    ASSERT_FALSE(w.has_value()) << c.error;
    EXPECT_EQ(w.error().message, c.error);
  }
  const auto empty_ok = ImportFromKeystore("ks", KeystorePath("v3_empty_password.json"), "", "pw");
  EXPECT_TRUE(empty_ok.has_value());

  for (const std::string& path : {dir.path() + "/missing.json", dir.path()}) {
    const auto w = ImportFromKeystore("ks", path, "", "");
    ASSERT_FALSE(w.has_value());
    EXPECT_TRUE(w.error().message.starts_with("failed to read keystore file: "))
        << w.error().message;
  }
}

std::string FindNode() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/node";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The written keystore reads back here and decrypts with ethers.
TEST(Wallet, ToKeystoreWritesAStandardScryptKeystore) {
  const auto w = ImportFromPrivateKey(
      "t", "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318", "");
  ASSERT_TRUE(w.has_value());
  const auto bytes = w->ToKeystore("t0 p\xc3\xa4ss");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  const std::string json(bytes->begin(), bytes->end());
  const auto doc = nlohmann::json::parse(json);
  EXPECT_EQ(doc["version"], 3);
  EXPECT_EQ(doc["address"], primitives::ToHex(w->Address));
  EXPECT_EQ(doc["crypto"]["cipher"], "aes-128-ctr");
  EXPECT_EQ(doc["crypto"]["kdf"], "scrypt");
  EXPECT_EQ(doc["crypto"]["kdfparams"]["n"], 262144);
  EXPECT_EQ(doc["crypto"]["kdfparams"]["r"], 8);
  EXPECT_EQ(doc["crypto"]["kdfparams"]["p"], 1);
  EXPECT_EQ(doc["crypto"]["kdfparams"]["dklen"], 32);
  const std::string id = doc["id"];
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);

  test::TempDir dir;
  const std::string path = dir.path() + "/out.json";
  test::WriteFile(path, json);
  const auto back = ImportFromKeystore("back", path, "t0 p\xc3\xa4ss", "");
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->PrivateKey->secret, w->PrivateKey->secret);

  const std::string node = FindNode();
  if (node.empty()) GTEST_SKIP() << "node not found; ethers check skipped";
  test::ProcessOptions options;
  options.cwd = KORVANE_NODE_DIR;
  options.input =
      "import { decryptKeystoreJsonSync } from 'ethers';\n"
      "import fs from 'node:fs';\n"
      "const a = decryptKeystoreJsonSync(fs.readFileSync(process.argv.at(-1), 'utf8'), "
      "'t0 p\\u00e4ss');\n"
      "console.log(a.privateKey + ' ' + a.address.toLowerCase());\n";
  const auto r = test::RunProcess(node, {"--input-type=module", "-", path}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0x" + primitives::ToHex(w->PrivateKey->secret.bytes()) + " 0x" +
                       primitives::ToHex(w->Address) + "\n");
}

}  // namespace
}  // namespace korvane::wallet
