#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expected_runs.h"
#include "support/fixtures.h"
#include "support/wallet_home.h"

namespace korvane::test {
namespace {

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

std::string ImportedReport(const std::string& name, const std::string& address,
                           const std::string& progress, bool hd, const std::string& path) {
  return progress + "\n📝 Wallet Imported Successfully!\nName:     " + name +
         "\nAddress:  " + address + "\nType:     " + (hd ? "HD Wallet" : "Simple Wallet") +
         "\n\n💾 Wallet saved to: " + path + "\n";
}

// Runs the built binary like WalletHome::Run, but under a watchdog that kills
// it after a generous bound, so that a read that blocks fails the test instead
// of hanging the suite. `wrapper` goes between the watchdog and the binary.
constexpr int kWatchdogSeconds = 60;
constexpr int kKilledByWatchdog = 128 + 9;

ProcessResult RunWatched(const WalletHome& home, const std::vector<std::string>& args,
                         const std::vector<std::string>& wrapper = {}) {
  ProcessOptions options;
  options.env["HOME"] = home.path();
  for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
    if (const char* v = std::getenv(keep)) options.env[keep] = v;
  }
  options.cwd = home.path();
  std::vector<std::string> command{"-s", "KILL", std::to_string(kWatchdogSeconds)};
  command.insert(command.end(), wrapper.begin(), wrapper.end());
  command.push_back(KORVANE_BINARY);
  command.insert(command.end(), args.begin(), args.end());
  return RunProcess("/usr/bin/timeout", command, options);
}

class Import : public ::testing::Test {
 protected:
  nlohmann::json fx = LoadJson(FixturePath("commands.json"));
};

// Every source gives the reference address, the report and a file whose
// sealed fields hold the key (and the mnemonic exactly as typed).
TEST_F(Import, EachSourceGivesTheReferenceWallet) {
  WalletHome home;
  const std::string secret = fx["keys"][0]["secret"];
  const std::string key_address = fx["keys"][0]["address"];
  const nlohmann::json& m = fx["mnemonics"][3];
  const nlohmann::json& mp = fx["mnemonics"][4];
  const nlohmann::json& m8 = fx["mnemonics"][5];
  const nlohmann::json& m24 = fx["mnemonics"][6];
  ASSERT_EQ(m["passphrase"], "");
  ASSERT_EQ(mp["passphrase"], "secret pass");
  ASSERT_EQ(m8["passphrase"], "pässwörd");
  ASSERT_EQ(m24["passphrase"], "");
  const std::string words = m["words"];
  const nlohmann::json& ks_scrypt = fx["keystores"][0];
  const nlohmann::json& ks_pbkdf2 = fx["keystores"][1];
  const std::string scrypt_file = home.path() + "/scrypt-keystore.json";
  const std::string pbkdf2_file = home.path() + "/pbkdf2-keystore.json";
  WriteFile(scrypt_file, ks_scrypt["file"].dump());
  WriteFile(pbkdf2_file, ks_pbkdf2["file"].dump());

  // The same words with odd spacing: several spaces, tabs, line breaks,
  // no-break and ideographic spaces, and white space around them.
  std::string spaced = words;
  for (size_t at = spaced.find(' '), i = 0; at != std::string::npos;
       at = spaced.find(' ', at + 1), ++i) {
    static const char* const kGaps[] = {"  ", "\t", "\n", "\r\n", "\u00a0", "\u3000", "\u2003"};
    const std::string gap = kGaps[i % 7];
    spaced.replace(at, 1, gap);
    at += gap.size() - 1;
  }
  spaced = " \n" + spaced + "\u2029 ";

  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string password;
    std::string progress;
    std::string address;
    std::string stored_key;
    std::optional<std::string> stored_mnemonic;
  };
  const Case cases[] = {
      {"key-plain",
       {"--key", secret},
       "pw",
       "Importing from private key...\n",
       key_address,
       secret,
       std::nullopt},
      {"key-0x",
       {"-k", "0x" + secret},
       "",
       "Importing from private key...\n",
       key_address,
       secret,
       std::nullopt},
      {"key-upper",
       {"--key", Upper(secret)},
       "p",
       "Importing from private key...\n",
       key_address,
       secret,
       std::nullopt},
      {"key-leading-zeros",
       {"--key", fx["keys"][1]["secret"]},
       "pw",
       "Importing from private key...\n",
       fx["keys"][1]["address"],
       fx["keys"][1]["secret"],
       std::nullopt},
      {"words",
       {"--mnemonic", words},
       "",
       "Importing from mnemonic...\n",
       m["address"],
       m["secret"],
       words},
      {"words-passphrase",
       {"-m", mp["words"]},
       "secret pass",
       "Importing from mnemonic...\n",
       mp["address"],
       mp["secret"],
       mp["words"].get<std::string>()},
      {"words-utf8-passphrase",
       {"-m", m8["words"]},
       "pässwörd",
       "Importing from mnemonic...\n",
       m8["address"],
       m8["secret"],
       m8["words"].get<std::string>()},
      {"words-24",
       {"-m", m24["words"]},
       "",
       "Importing from mnemonic...\n",
       m24["address"],
       m24["secret"],
       m24["words"].get<std::string>()},
      {"words-spaced",
       {"--mnemonic", spaced},
       "",
       "Importing from mnemonic...\n",
       m["address"],
       m["secret"],
       spaced},
      // an empty key value is no source: the mnemonic import runs
      {"words-empty-key",
       {"--key", "", "--mnemonic", words},
       "",
       "Importing from mnemonic...\n",
       m["address"],
       m["secret"],
       words},
      {"keystore-scrypt",
       {"--keystore", scrypt_file, "--keystore-password", "ks-pass"},
       "wallet pw",
       "Importing from keystore...\n",
       ks_scrypt["address"],
       ks_scrypt["secret"],
       std::nullopt},
      // without --keystore-password the empty password opens it; --password
      // plays no part
      {"keystore-pbkdf2",
       {"--keystore", pbkdf2_file},
       "not the keystore's",
       "Importing from keystore...\n",
       ks_pbkdf2["address"],
       ks_pbkdf2["secret"],
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"import", "--name", c.name};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.insert(args.end(), {"--password", c.password});
    const ProcessResult r = home.Run(args);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.out, ImportedReport(c.name, c.address, c.progress, c.stored_mnemonic.has_value(),
                                    home.WalletFile(c.name)))
        << c.name;
    const nlohmann::json opened = OpenSealedFields(home.WalletFile(c.name), c.password);
    EXPECT_EQ(opened["encrypted_key"], c.stored_key) << c.name;
    if (c.stored_mnemonic) {
      EXPECT_EQ(opened["mnemonic"], *c.stored_mnemonic) << c.name;
    } else {
      EXPECT_TRUE(opened["mnemonic"].is_null()) << c.name;
    }
    const nlohmann::json file = LoadJson(home.WalletFile(c.name));
    EXPECT_EQ(file["address"], c.address) << c.name;
    EXPECT_EQ(file["is_hd"], c.stored_mnemonic.has_value()) << c.name;
  }

  // The mnemonic comes back out exactly as typed.
  const ProcessResult e =
      home.Run({"export", "--name", "words-spaced", "--mnemonic", "--password", ""});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_THAT(e.out, ::testing::HasSubstr("(keep secret!):\n" + spaced + "\n"));
}

TEST_F(Import, FailuresSaveNothing) {
  WalletHome home;
  const std::string secret = fx["keys"][0]["secret"];
  const std::string keystore = home.path() + "/ks.json";
  WriteFile(keystore, fx["keystores"][0]["file"].dump());
  nlohmann::json v2 = fx["keystores"][0]["file"];
  v2["version"] = 2;
  const std::string keystore_v2 = home.path() + "/ks2.json";
  WriteFile(keystore_v2, v2.dump());

  const ExpectedRun cases[] = {
      {{"--name", ""}, "", "wallet name is required (--name)"},
      {{"--name", "w"}, "", "one import source required: --key, --mnemonic, or --keystore"},
      {{"--name", "w", "--key", "", "--mnemonic", ""},
       "",
       "one import source required: --key, --mnemonic, or --keystore"},
      {{"--name", "w", "--key", secret, "--keystore", keystore},
       "",
       "only one import source allowed at a time"},
      {{"--name", "w", "--key", secret, "--mnemonic", "a b"},
       "",
       "only one import source allowed at a time"},
      {{"--name", "w", "--key", "0X" + secret},
       "Importing from private key...\n",
       "failed to import from private key: invalid private key: invalid hex character 'X' in "
       "private key"},
      {{"--name", "w", "--key", secret.substr(1)},
       "Importing from private key...\n",
       "failed to import from private key: invalid private key: invalid hex data for private key"},
      {{"--name", "w", "--key", "0x"},
       "Importing from private key...\n",
       "failed to import from private key: invalid private key: invalid length, need 256 bits"},
      {{"--name", "w", "--mnemonic", fx["bad_checksum_mnemonic"]},
       "Importing from mnemonic...\n",
       "failed to import from mnemonic: invalid mnemonic phrase"},
      {{"--name", "w", "--keystore", keystore, "--keystore-password", "wrong"},
       "Importing from keystore...\n",
       "failed to import from keystore: failed to decrypt keystore (wrong password?): could not "
       "decrypt key with given password"},
      // the wallet password is never tried on the keystore
      {{"--name", "w", "--keystore", keystore, "--password", "ks-pass"},
       "Importing from keystore...\n",
       "failed to import from keystore: failed to decrypt keystore (wrong password?): could not "
       "decrypt key with given password"},
      {{"--name", "w", "--keystore", keystore_v2, "--keystore-password", "ks-pass"},
       "Importing from keystore...\n",
       "failed to import from keystore: failed to decrypt keystore (wrong password?): version not "
       "supported: 2"},
  };
  ExpectRuns(home, {"import"}, cases);
  EXPECT_FALSE(std::filesystem::exists(home.WalletDir()));
}

TEST_F(Import, KeystoreFileThatCannotBeReadIsReported) {
  WalletHome home;
  const ProcessResult r =
      home.Run({"import", "--name", "w", "--keystore", home.path() + "/missing.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Importing from keystore...\n");
  EXPECT_EQ(r.err.rfind("Error: failed to import from keystore: failed to read keystore file: ", 0),
            0u)
      << r.err;
}

// A keystore is read from whatever path names it, as other tools read their
// input: a pipe of a process substitution (/dev/fd/N), which is no file at
// all and is only there while the shell keeps it open.
TEST_F(Import, KeystoreFromAProcessSubstitution) {
  WalletHome home;
  const nlohmann::json& ks = fx["keystores"][1];
  const std::string file = home.path() + "/ks.json";
  WriteFile(file, ks["file"].dump());
  ProcessOptions options;
  options.env = KorvaneEnv(home.path());
  options.cwd = home.path();
  // bash gives the program its own path as $0 and the file as $1.
  const ProcessResult r = RunProcess(
      "/bin/bash",
      {"-c", R"("$0" import --name w --keystore <(cat "$1") --password p)", KORVANE_BINARY, file},
      options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ImportedReport("w", ks["address"], "Importing from keystore...\n", false,
                                  home.WalletFile("w")));
  EXPECT_EQ(home.Files(), std::vector<std::string>{"w.json"});
}

// A FIFO whose writer comes only after the program has started to wait for
// it: the open waits for the writer, the read for the writer to finish.
TEST_F(Import, KeystoreFromAFifoWhoseWriterComesLate) {
  WalletHome home;
  const nlohmann::json& ks = fx["keystores"][1];
  const std::string fifo = home.path() + "/ks.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ProcessOptions options;
  options.env = KorvaneEnv(home.path());
  options.cwd = home.path();
  Pipe out, err;
  ChildSetup setup;
  setup.fds[1] = out.write;
  setup.fds[2] = err.write;
  const pid_t pid =
      StartProcess(KORVANE_BINARY, {"import", "--name", "w", "--keystore", fifo, "--password", "p"},
                   options, setup);
  out.CloseWrite();
  err.CloseWrite();
  // Asleep in the kernel: waiting in the open of the FIFO, which nobody
  // writes yet.
  ASSERT_TRUE(WaitUntilAsleep(pid));
  {
    const Fd writer(open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(writer.fd, 0);
    const std::string text = ks["file"].dump();
    ASSERT_EQ(write(writer.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  const std::string written = ReadToEnd(out.read);
  const std::string complaints = ReadToEnd(err.read);
  EXPECT_EQ(WaitProcess(pid), 0) << complaints;
  EXPECT_EQ(written, ImportedReport("w", ks["address"], "Importing from keystore...\n", false,
                                    home.WalletFile("w")));
  EXPECT_EQ(home.Files(), std::vector<std::string>{"w.json"});
}

// What cannot be a keystore is refused: a directory at once, and anything
// past the size bound (an endless device, a huge file) once one byte beyond
// it has been read, so that nothing fills memory.
TEST_F(Import, KeystoreThatIsADirectoryOrTooLargeIsRefused) {
  WalletHome home;
  const std::string folder = home.path() + "/folder.json";
  std::filesystem::create_directory(folder);
  const std::string big = home.path() + "/big.json";
  // A keystore padded with spaces to 2 MiB: valid JSON, refused for its size.
  std::string padded = fx["keystores"][1]["file"].dump();
  padded.resize(size_t{2} << 20, ' ');
  WriteFile(big, padded);

  const std::string prefix = "failed to import from keystore: failed to read keystore file: ";
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {folder, prefix + "read " + folder + ": Is a directory"},
      {"/dev/zero", prefix + "read /dev/zero: file is larger than 1048576 bytes"},
      {big, prefix + "read " + big + ": file is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ProcessResult r = RunWatched(home, {"import", "--name", "w", "--keystore", c.path});
    ASSERT_NE(r.status, kKilledByWatchdog) << "still running after " << kWatchdogSeconds << " s";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "Importing from keystore...\n");
    EXPECT_TRUE(ErrorMentionedTwice(r.err, c.error)) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(home.WalletDir()));
}

// The same refusals hold with about 1 GB of address space: nothing is read
// into memory first. A keystore that is a regular small file still imports
// under that limit, so the refusals are not the limit's doing.
TEST_F(Import, KeystoreRefusalsNeedNoMemory) {
  if (KORVANE_SANITIZED) GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
  WalletHome home;
  const std::string big = home.path() + "/big.json";
  WriteFile(big, std::string(size_t{2} << 20, '{'));
  const std::string good = home.path() + "/good.json";
  WriteFile(good, fx["keystores"][1]["file"].dump());
  const std::vector<std::string> limit{"prlimit", "--as=1000000000", "--"};

  const std::string prefix = "failed to import from keystore: failed to read keystore file: ";
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {"/dev/zero", prefix + "read /dev/zero: file is larger than 1048576 bytes"},
      {big, prefix + "read " + big + ": file is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ProcessResult r =
        RunWatched(home, {"import", "--name", "w", "--keystore", c.path}, limit);
    ASSERT_NE(r.status, kKilledByWatchdog) << "still running after " << kWatchdogSeconds << " s";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(ErrorMentionedTwice(r.err, c.error)) << r.err;
  }
  const ProcessResult ok =
      RunWatched(home, {"import", "--name", "w", "--keystore", good, "--password", "p"}, limit);
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(home.Files(), std::vector<std::string>{"w.json"});
}

// Keystores that would take days to open, or that are not JSON, are refused
// before any key derivation, in the program's own words.
TEST_F(Import, HostileKeystoresAreRefusedQuickly) {
  WalletHome home;
  const nlohmann::json base = fx["keystores"][1]["file"];  // PBKDF2
  ASSERT_EQ(base["crypto"]["kdf"], "pbkdf2");
  const auto with = [&](const std::string& kdf, const nlohmann::json& params) {
    nlohmann::json doc = base;
    doc["crypto"]["kdf"] = kdf;
    doc["crypto"]["kdfparams"].update(params);
    return doc.dump();
  };
  const std::string outer =
      "failed to import from keystore: failed to decrypt keystore (wrong "
      "password?): ";
  const struct {
    std::string what;
    std::string content;
    std::string error;
  } cases[] = {
      {"scrypt p 2^24", with("scrypt", {{"n", 16384}, {"r", 1}, {"p", 16777216}}),
       "scrypt: work of n*r*p = 274877906944 exceeds the limit of 33554432"},
      {"pbkdf2 c 2^31-1", with("pbkdf2", {{"c", 2147483647}}),
       "pbkdf2: iteration count 2147483647 exceeds the limit of 16777216"},
      {"dklen 2^30", with("pbkdf2", {{"dklen", 1 << 30}}),
       "keystore member 'crypto.kdfparams.dklen' must be at most 1024, not 1073741824"},
      {"not JSON", "{\"crypto\": {\n  \"kdf\": pbkdf2\n}}",
       "invalid keystore JSON: syntax error at line 2, column 10"},
      {"crypto a list", R"({"crypto": [], "version": 3})",
       "keystore member 'crypto' must be an object, not an array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = home.path() + "/hostile.json";
    WriteFile(path, c.content);
    const ProcessResult r = RunWatched(home, {"import", "--name", "w", "--keystore", path});
    ASSERT_NE(r.status, kKilledByWatchdog) << "still running after " << kWatchdogSeconds << " s";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(ErrorMentionedTwice(r.err, outer + c.error)) << r.err;
    EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("json.exception")));
  }
  EXPECT_FALSE(std::filesystem::exists(home.WalletDir()));
}

}  // namespace
}  // namespace korvane::test
