// In-process checks that option values reach the handlers' records: the tree
// is built with stand-in handlers that keep a copy of what they were given.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/parse.h"
#include "cli/run.h"
#include "cmd/root.h"
#include "platform/console.h"
#include "support/process.h"

namespace korvane {
namespace {

struct Captured {
  std::vector<std::string> called;
  cmd::CreateOptions create;
  cmd::SendOptions send;
  cmd::RecoverOptions recover;
  cmd::DeleteOptions del;
  cmd::ImportOptions import;
};

struct RunResult {
  bool ok;
  std::string out;
  std::string err;
};

// The option records hold secrets, which are copied only on purpose.
cmd::CreateOptions Copy(const cmd::CreateOptions& o) { return {o.name, o.hd, o.password.Copy()}; }
cmd::SendOptions Copy(const cmd::SendOptions& o) {
  return {o.from,  o.to,         o.amount,          o.data,   o.gas_limit, o.gas_price,
          o.nonce, o.rpc.Copy(), o.password.Copy(), o.dry_run};
}
cmd::RecoverOptions Copy(const cmd::RecoverOptions& o) {
  return {o.mnemonic.Copy(), o.name, o.password.Copy(), o.path};
}
cmd::ImportOptions Copy(const cmd::ImportOptions& o) {
  return {o.name,     o.key.Copy(),      o.mnemonic.Copy(),
          o.keystore, o.password.Copy(), o.keystore_password.Copy()};
}

RunResult RunTree(const std::vector<std::string>& args, Captured& captured,
                  const cli::HideArgument& hide = {}) {
  cmd::OptionStore store;
  cmd::Handlers handlers;
  handlers.create = [&](const cmd::CreateOptions& o, cmd::Io& io) -> Result<void> {
    captured.called.push_back("create");
    captured.create = Copy(o);
    io.out << "created\n";
    return {};
  };
  handlers.send = [&](const cmd::SendOptions& o, cmd::Io&) -> Result<void> {
    captured.called.push_back("send");
    captured.send = Copy(o);
    return {};
  };
  handlers.recover = [&](const cmd::RecoverOptions& o, cmd::Io&) -> Result<void> {
    captured.called.push_back("recover");
    captured.recover = Copy(o);
    return {};
  };
  handlers.delete_ = [&](const cmd::DeleteOptions& o, cmd::Io& io) -> Result<void> {
    captured.called.push_back("delete");
    captured.del = o;
    io.out << "partial report\n";
    return Fail("it went wrong");
  };
  handlers.import = [&](const cmd::ImportOptions& o, cmd::Io&) -> Result<void> {
    captured.called.push_back("import");
    captured.import = Copy(o);
    return {};
  };
  handlers.list = [&](const cmd::ListOptions&, cmd::Io&) -> Result<void> {
    captured.called.push_back("list");
    return {};
  };
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  // The handlers here are stand-ins that touch no wallet.
  cmd::Io io{out, in, ""};
  auto root = cmd::BuildRootCommand(store, handlers, io);
  const std::vector<std::string_view> words(args.begin(), args.end());
  const auto result = cli::Execute(*root, words, out, err, hide);
  return {result.has_value(), out.str(), err.str()};
}

TEST(Options, DefaultsReachTheHandler) {
  Captured c;
  ASSERT_TRUE(RunTree({"send"}, c).ok);
  EXPECT_EQ(c.send.gas_limit, 21000u);
  EXPECT_EQ(c.send.nonce, 0u);
  EXPECT_EQ(c.send.rpc.view(), "https://" KORVANE_DEFAULT_RPC_HOST "/v3/default");
  EXPECT_FALSE(c.send.dry_run);
  EXPECT_EQ(c.send.from, "");
  ASSERT_TRUE(RunTree({"recover", "-m", "words", "-n", "w"}, c).ok);
  EXPECT_EQ(c.recover.path, "m/44'/60'/0'/0/0");
  EXPECT_EQ(c.recover.mnemonic.view(), "words");
}

TEST(Options, TextValueForms) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
    std::string password;
  };
  for (const Case& t : std::vector<Case>{
           {{"create", "--name", "w"}, "w", ""},
           {{"create", "--name=w"}, "w", ""},
           {{"create", "--name=a=b"}, "a=b", ""},
           {{"create", "-n", "w"}, "w", ""},
           {{"create", "-nw"}, "w", ""},
           {{"create", "-n=w"}, "w", ""},
           {{"create", "-n="}, "", ""},
           {{"create", "--name", ""}, "", ""},
           {{"create", "--name", "-p"}, "-p", ""},  // a text option takes the next word whole
           {{"create", "--name", "--"}, "--", ""},
           {{"create", "-n", "a", "--name", "b", "-n", "c"}, "c", ""},  // last one wins
           {{"create", "-n", "w", "-p", "secret words"}, "w", "secret words"},
           {{"create", "--hd", "-pn", "-n", "w"}, "w", "n"},  // -p takes the rest of its word
           {{"-n", "w", "create"}, "", ""},  // "w" becomes the command word: see below
       }) {
    Captured c;
    const RunResult r = RunTree(t.args, c);
    if (t.args[0] == "-n") {
      EXPECT_FALSE(r.ok);
      EXPECT_TRUE(c.called.empty());
      continue;
    }
    ASSERT_TRUE(r.ok) << testing::PrintToString(t.args) << r.err;
    EXPECT_EQ(c.create.name, t.name) << testing::PrintToString(t.args);
    EXPECT_EQ(c.create.password.view(), t.password) << testing::PrintToString(t.args);
  }
}

TEST(Options, FlagValues) {
  for (const std::string yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    Captured c;
    ASSERT_TRUE(RunTree({"create", "-n", "w", "--hd=" + yes}, c).ok) << yes;
    EXPECT_TRUE(c.create.hd) << yes;
  }
  for (const std::string no : {"0", "f", "F", "FALSE", "false", "False"}) {
    Captured c;
    ASSERT_TRUE(RunTree({"create", "-n", "w", "--hd", "--hd=" + no}, c).ok) << no;
    EXPECT_FALSE(c.create.hd) << no;
  }
  for (const std::string bad : {"yes", "tRUE", "2", "", " true"}) {
    Captured c;
    const RunResult r = RunTree({"create", "-n", "w", "--hd=" + bad}, c);
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_TRUE(c.called.empty());
  }
  // A separate word after a flag is a positional word, not its value.
  Captured c;
  ASSERT_TRUE(RunTree({"create", "--hd", "false", "-n", "w"}, c).ok);
  EXPECT_TRUE(c.create.hd);
  // Grouped one-letter options: flags and then one that takes a value.
  EXPECT_FALSE(RunTree({"--force", "delete", "-a0xab"}, c).ok);  // the stand-in fails
  EXPECT_TRUE(c.del.force);
  EXPECT_EQ(c.del.address, "0xab");
}

TEST(Options, UnsignedIntegerValues) {
  struct Case {
    std::string text;
    uint64_t value;
  };
  for (const Case& t : std::vector<Case>{
           {"21000", 21000},
           {"0x5208", 21000},
           {"0X5208", 21000},
           {"21_000", 21000},
           {"0o51010", 21000},
           {"0O51010", 21000},
           {"051010", 21000},
           {"0b101001000001000", 21000},
           {"0B101001000001000", 21000},
           {"0", 0},
           {"00", 0},
           {"0_7", 7},
           {"0x_ff", 255},
           {"18446744073709551615", UINT64_MAX},
           {"0xffff_ffff_ffff_ffff", UINT64_MAX},
       }) {
    Captured c;
    ASSERT_TRUE(RunTree({"send", "--gas-limit", t.text, "--nonce=" + t.text}, c).ok) << t.text;
    EXPECT_EQ(c.send.gas_limit, t.value) << t.text;
    EXPECT_EQ(c.send.nonce, t.value) << t.text;
  }
  struct Bad {
    std::string text;
    std::string reason;
  };
  for (const Bad& t : std::vector<Bad>{
           {"", "invalid syntax"},
           {"-1", "invalid syntax"},
           {"+1", "invalid syntax"},
           {"1.5", "invalid syntax"},
           {"1e3", "invalid syntax"},
           {"0x", "invalid syntax"},
           {"08", "invalid syntax"},
           {"0b2", "invalid syntax"},
           {"_1", "invalid syntax"},
           {"1_", "invalid syntax"},
           {"1__0", "invalid syntax"},
           {" 1", "invalid syntax"},
           {"18446744073709551616", "value out of range"},
           {"0x10000000000000000", "value out of range"},
           {"99999999999999999999", "value out of range"},
       }) {
    const auto parsed = cli::ParseUintText(t.text);
    ASSERT_FALSE(parsed.has_value()) << t.text;
    EXPECT_EQ(parsed.error().message, "strconv.ParseUint: parsing \"" + t.text + "\": " + t.reason);
  }
}

TEST(Options, PositionalWordsAndDoubleDash) {
  Captured c;
  ASSERT_TRUE(RunTree({"list", "extra", "words", "-", "--", "--nonsense"}, c).ok);
  EXPECT_EQ(c.called, std::vector<std::string>{"list"});
  ASSERT_TRUE(RunTree({"create", "-", "-n", "w", "--", "-p", "x"}, c).ok);
  EXPECT_EQ(c.create.name, "w");
  EXPECT_EQ(c.create.password.view(), "");  // "-p" after "--" is a positional word
  ASSERT_TRUE(
      RunTree({"import", "--name=", "--keystore", "-", "--keystore-password", "kp", "-k", "--key"},
              c)
          .ok);
  EXPECT_EQ(c.import.keystore, "-");
  EXPECT_EQ(c.import.keystore_password.view(), "kp");
  EXPECT_EQ(c.import.key.view(), "--key");
  EXPECT_EQ(c.import.name, "");
}

// The pieces of the arguments that secret options took, which the program
// overwrites where the system shows its command line: every value of a
// password, key, mnemonic or keystore password in each form the parser
// accepts, the password inside an --rpc URL, and nothing else.
TEST(Options, SecretPiecesAreHandedOverForHiding) {
  struct Piece {
    size_t word;  // index in the arguments
    size_t offset;
    size_t length;
    auto operator<=>(const Piece&) const = default;
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<Piece> hidden;
  };
  const std::string url = "http://user:pa%40ss@127.0.0.1:8545/";
  for (const Case& t : std::vector<Case>{
           {{"create", "-n", "w", "--password", "pw1"}, {{4, 0, 3}}},
           {{"create", "-n", "w", "--password=pw1"}, {{3, 11, 3}}},
           {{"create", "-n", "w", "-p", "pw1"}, {{4, 0, 3}}},
           {{"create", "-n", "w", "-ppw1"}, {{3, 2, 3}}},
           {{"create", "-n", "w", "-p=pw1"}, {{3, 3, 3}}},
           {{"create", "-n", "w", "--hd", "-p", ""}, {{5, 0, 0}}},
           {{"create", "-n", "w", "-p", "a", "-p", "b"}, {{4, 0, 1}, {6, 0, 1}}},
           {{"create", "-n", "w", "--", "-p", "x"}, {}},
           {{"import", "-n", "w", "-k", "0xkey", "--keystore-password=kp", "-mwords"},
            {{4, 0, 5}, {5, 20, 2}, {6, 2, 5}}},
           {{"import", "--keystore", "-p", "--mnemonic", "m"}, {{4, 0, 1}}},
           {{"recover", "--mnemonic", "a b c", "-n", "w"}, {{2, 0, 5}}},
           // -m and --message of sign are the message, not a secret.
           {{"sign", "-a", "0x1", "--message", "--password", "-m", "-p", "-p", "pw"}, {{8, 0, 2}}},
           {{"export", "-n", "w", "--password", "pw", "--private-key"}, {{4, 0, 2}}},
           {{"send", "--rpc", url, "-p", "pw"}, {{2, 12, 7}, {4, 0, 2}}},
           {{"balance", "-a", "0x1", "--rpc=" + url}, {{3, 18, 7}}},
           {{"balance", "-a", "0x1", "--rpc", "http://user@127.0.0.1/"}, {}},
           {{"balance", "-a", "0x1", "--rpc", "/tmp/node.ipc"}, {}},
           // A failed parse still hands over what it took.
           {{"create", "-p", "pw", "--unknown"}, {{2, 0, 2}}},
       }) {
    Captured c;
    std::vector<std::string_view> pieces;
    (void)RunTree(t.args, c, [&pieces](std::string_view piece) { pieces.push_back(piece); });
    std::vector<Piece> found;
    for (const std::string_view piece : pieces) {
      for (size_t w = 0; w < t.args.size(); ++w) {
        const std::string& word = t.args[w];
        if (piece.data() >= word.data() &&
            piece.data() + piece.size() <= word.data() + word.size()) {
          found.push_back({w, static_cast<size_t>(piece.data() - word.data()), piece.size()});
        }
      }
    }
    ASSERT_EQ(found.size(), pieces.size()) << "a piece outside the arguments";
    std::vector<Piece> wanted = t.hidden;
    // An empty value has nothing to hide.
    std::erase_if(wanted, [](const Piece& p) { return p.length == 0; });
    std::sort(found.begin(), found.end());
    std::sort(wanted.begin(), wanted.end());
    std::string shown;
    for (const Piece& p : found) {
      shown += " " + std::to_string(p.word) + "@" + std::to_string(p.offset) + "+" +
               std::to_string(p.length);
    }
    EXPECT_TRUE(found == wanted) << testing::PrintToString(t.args) << " hid" << shown;
  }
}

TEST(Options, HandlerErrorAfterPartialOutput) {
  Captured c;
  const RunResult r = RunTree({"delete", "-n", "w", "--force"}, c);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "partial report\n");
  EXPECT_TRUE(r.err.starts_with("Error: it went wrong\nUsage:\n  korvane delete [flags]\n"));
  EXPECT_TRUE(r.err.ends_with("  -n, --name string      Wallet name\n\n"));
  EXPECT_TRUE(c.del.force);
}

TEST(Console, WritesReachTheDescriptorAtOnce) {
  // Without flushing, the bytes are already in the file: nothing is held back
  // in a buffer that an abrupt exit would lose.
  test::TempDir dir;
  const std::string path = dir.path() + "/out";
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  platform::FdOStream stream(fileno(file));
  stream << "first line\n" << 42 << 'c';
  EXPECT_EQ(test::ReadFile(path), "first line\n42c");
  std::fclose(file);
}

}  // namespace
}  // namespace korvane
