#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/handlers.h"
#include "support/expected_runs.h"
#include "support/fixtures.h"
#include "support/wallet_home.h"

namespace korvane::test {
namespace {

std::string RecoveredReport(const std::string& name, const std::string& address,
                            const std::string& path, int words, const std::string& file) {
  return "Mnemonic has " + std::to_string(words) +
         " words\n"
         "Recovering wallet from mnemonic...\n"
         "\n🔓 Wallet Recovered Successfully!\n"
         "Name:     " +
         name + "\nAddress:  " + address + "\nPath:     " + path +
         "\n\n💾 Wallet saved to: " + file +
         "\n\n✅ Recovery complete!\n"
         "Tip: Always verify the address matches your expected wallet before using it.\n";
}

// The count line is written before the count is checked, so it shows how the
// text was split at white space: every Unicode white space character
// separates words, and runs of them make no empty words.
TEST(Recover, WordsAreSplitAtAnyUnicodeWhiteSpace) {
  WalletHome home;
  struct Case {
    std::string text;
    int words;
  };
  const Case cases[] = {
      {"one", 1},
      {" \t\n ", 0},
      {"\u3000\u00a0\u2028", 0},
      {"a  b\t\tc\n\nd\r\ne", 5},
      {"a\vb\fc\u0085d\u00a0e\u1680f", 6},
      {"a\u2000b\u2001c\u2002d\u2003e\u2004f\u2005g\u2006h\u2007i\u2008j\u2009k\u200a", 11},
      {"a\u2028b\u2029c\u202fd\u205fe\u3000f", 6},
      // not white space: zero-width space, word joiner, byte-order mark,
      // a lone continuation byte
      {"a\u200bb c\u2060d e\ufeff f\x80g", 4},
      {"x y z x y z x y z x y z x", 13},
  };
  for (const Case& c : cases) {
    cmd::RecoverOptions options;
    options.name = "w";
    options.mnemonic = platform::Secret(c.text);
    const HandlerRun run = RunHandler(&cmd::RunRecover, options);
    EXPECT_EQ(run.out, "Mnemonic has " + std::to_string(c.words) + " words\n") << c.text;
    ASSERT_FALSE(run.result) << c.text;
    EXPECT_EQ(
        run.result.error().message,
        "invalid mnemonic: expected 12, 15, 18, 21, or 24 words, got " + std::to_string(c.words));
  }
  EXPECT_FALSE(std::filesystem::exists(home.WalletDir()));
}

TEST(Recover, RestoresTheReferenceAddressAndKeepsTheTextAsTyped) {
  WalletHome home;
  const nlohmann::json fx = LoadJson(FixturePath("commands.json"));
  const nlohmann::json& m = fx["mnemonics"][1];
  ASSERT_EQ(m["passphrase"], "secret pass");
  const std::string words = m["words"];
  const std::string typed = "  " + words + "\n";

  const ProcessResult r = home.Run({"recover", "-m", typed, "-n", "back", "-p", "secret pass"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            RecoveredReport("back", m["address"], "m/44'/60'/0'/0/0", 12, home.WalletFile("back")));
  const nlohmann::json opened = OpenSealedFields(home.WalletFile("back"), "secret pass");
  EXPECT_EQ(opened["mnemonic"], typed);
  EXPECT_EQ(opened["encrypted_key"], m["secret"]);

  // --path is only printed: the same words give the same key and the same
  // stored path.
  const ProcessResult p = home.Run(
      {"recover", "-m", words, "-n", "pathed", "-p", "secret pass", "--path", "m/0'/any text"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, RecoveredReport("pathed", m["address"], "m/0'/any text", 12,
                                   home.WalletFile("pathed")));
  EXPECT_EQ(LoadJson(home.WalletFile("pathed"))["path"], "m/44'/60'/0'/0/0");
  EXPECT_EQ(OpenSealedFields(home.WalletFile("pathed"), "secret pass")["encrypted_key"],
            m["secret"]);
}

TEST(Recover, FailuresInOrder) {
  WalletHome home;
  const nlohmann::json fx = LoadJson(FixturePath("commands.json"));
  const std::string good = fx["mnemonics"][0]["words"];
  std::string capitalised = good;
  capitalised[0] = 'A';
  const ExpectedRun cases[] = {
      {{"-m", "", "-n", ""}, "", "mnemonic is required (--mnemonic)"},
      {{"-m", good, "-n", ""}, "", "new wallet name is required (--name)"},
      {{"-m", good + " abandon", "-n", "w"},
       "Mnemonic has 13 words\n",
       "invalid mnemonic: expected 12, 15, 18, 21, or 24 words, got 13"},
      {{"-m", " \n\t ", "-n", "w"},
       "Mnemonic has 0 words\n",
       "invalid mnemonic: expected 12, 15, 18, 21, or 24 words, got 0"},
      {{"-m", fx["bad_checksum_mnemonic"], "-n", "w"},
       "Mnemonic has 12 words\nRecovering wallet from mnemonic...\n",
       "failed to recover wallet: invalid mnemonic phrase"},
      {{"-m", capitalised, "-n", "w"},
       "Mnemonic has 12 words\nRecovering wallet from mnemonic...\n",
       "failed to recover wallet: invalid mnemonic phrase"},
  };
  ExpectRuns(home, {"recover"}, cases);
  EXPECT_FALSE(std::filesystem::exists(home.WalletDir()));
}

}  // namespace
}  // namespace korvane::test
