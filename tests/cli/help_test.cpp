// End-to-end checks of what the command-line layer writes: help texts, usage
// blocks and error reports, byte for byte. Every expected screen is written
// out in full below, so a layout mistake cannot be shared between the
// program and the test.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace korvane {
namespace {

using test::RunKorvane;
using test::TempDir;

const std::string kRpc = "https://" KORVANE_DEFAULT_RPC_HOST "/v3/default";

// The help screens, keyed by command path below the root ("" for the root).
// A command's usage block is its screen from "Usage:" on. {host} stands for
// the default node's host, a build setting.
const std::map<std::string, std::string>& HelpTexts() {
  static const std::map<std::string, std::string> texts = [] {
    std::map<std::string, std::string> screens = {
        {"", R"(korvane is a comprehensive Ethereum wallet management tool
that provides wallet creation, key management, transaction signing,
and secure storage for the teluna agent system.

Usage:
  korvane [command]

Available Commands:
  balance     Check ETH balance
  completion  Generate the autocompletion script for the specified shell
  create      Create a new wallet
  delete      Delete a wallet
  export      Export wallet data
  help        Help about any command
  import      Import an existing wallet
  list        List all wallets
  recover     Recover wallet from mnemonic
  send        Send ETH transaction
  sign        Sign a message

Flags:
  -h, --help   help for korvane

Use "korvane [command] --help" for more information about a command.
)"},
        {"create",
         R"(Create a new Ethereum wallet. Can create simple wallets or HD wallets with mnemonic recovery phrases.

Usage:
  korvane create [flags]

Flags:
      --hd                Create HD wallet with mnemonic
  -h, --help              help for create
  -n, --name string       Wallet name (required)
  -p, --password string   Password for wallet encryption
)"},
        {"import", R"(Import a wallet from private key, mnemonic phrase, or keystore file.

Usage:
  korvane import [flags]

Flags:
  -h, --help                       help for import
  -k, --key string                 Private key to import (hex string)
      --keystore string            Path to keystore file
      --keystore-password string   Password for keystore file (if different)
  -m, --mnemonic string            Mnemonic phrase to import (12/24 words)
  -n, --name string                Wallet name (required)
  -p, --password string            Password for new wallet encryption
)"},
        {"list", R"(Display a list of all stored wallets with their addresses and types.

Usage:
  korvane list [flags]

Flags:
  -h, --help   help for list
)"},
        {"sign", R"(Sign a message using the private key of the specified wallet.

Usage:
  korvane sign [flags]

Flags:
  -a, --address string    Wallet address (required)
  -h, --help              help for sign
  -m, --message string    Message to sign (required)
  -p, --password string   Wallet password
)"},
        {"send", R"(Create and send an Ethereum transaction. Requires wallet password to sign.

Usage:
  korvane send [flags]

Flags:
      --amount string      Amount in wei (required)
      --data string        Transaction data (hex)
      --dry-run            Create but don't send transaction
      --from string        Sender address (required)
      --gas-limit uint     Gas limit (default 21000)
      --gas-price string   Gas price in wei (auto if not set)
  -h, --help               help for send
      --nonce uint         Nonce (auto if not set)
  -p, --password string    Wallet password
      --rpc string         RPC endpoint (default "https://{host}/v3/default")
      --to string          Recipient address (required)
)"},
        {"balance", R"(Check the ETH balance of an address on the specified network.

Usage:
  korvane balance [flags]

Flags:
  -a, --address string   Address to check (required)
  -h, --help             help for balance
      --rpc string       RPC endpoint (default "https://{host}/v3/default")
)"},
        {"export", R"(Export private key or mnemonic from a wallet. Use with caution!

Usage:
  korvane export [flags]

Flags:
  -a, --address string    Wallet address
  -h, --help              help for export
      --mnemonic          Export mnemonic (HD wallets only)
  -n, --name string       Wallet name
  -p, --password string   Wallet password
      --private-key       Export private key
)"},
        {"delete", R"(Delete a wallet from storage. This action cannot be undone!

Usage:
  korvane delete [flags]

Flags:
  -a, --address string   Wallet address
      --force            Skip confirmation prompt
  -h, --help             help for delete
  -n, --name string      Wallet name
)"},
        {"recover",
         R"(Recover a wallet using a mnemonic phrase (BIP39). This creates a new wallet file from existing words.

Usage:
  korvane recover [flags]

Flags:
  -h, --help              help for recover
  -m, --mnemonic string   Mnemonic phrase (required)
  -n, --name string       New wallet name (required)
  -p, --password string   Password for wallet encryption
      --path string       Derivation path (default: Ethereum) (default "m/44'/60'/0'/0/0")
)"},
        {"help", R"(Help provides help for any command in the application.
Simply type korvane help [path to command] for full details.

Usage:
  korvane help [command] [flags]

Flags:
  -h, --help   help for help
)"},
        {"completion", R"(Generate the autocompletion script for korvane for the specified shell.
See each sub-command's help for details on how to use the generated script.

Usage:
  korvane completion [command]

Available Commands:
  bash        Generate the autocompletion script for bash
  fish        Generate the autocompletion script for fish
  powershell  Generate the autocompletion script for powershell
  zsh         Generate the autocompletion script for zsh

Flags:
  -h, --help   help for completion

Use "korvane completion [command] --help" for more information about a command.
)"},
    };
    for (auto& [path, text] : screens) {
      if (const size_t at = text.find("{host}"); at != std::string::npos) {
        text.replace(at, 6, KORVANE_DEFAULT_RPC_HOST);
      }
    }
    return screens;
  }();
  return texts;
}

// The shells' descriptions are free text; their usage blocks are fixed.
const std::map<std::string, std::string>& ShellUsages() {
  static const std::map<std::string, std::string> usages = {
      {"bash", R"(Usage:
  korvane completion bash [flags]

Flags:
  -h, --help              help for bash
      --no-descriptions   disable completion descriptions
)"},
      {"zsh", R"(Usage:
  korvane completion zsh [flags]

Flags:
  -h, --help              help for zsh
      --no-descriptions   disable completion descriptions
)"},
      {"fish", R"(Usage:
  korvane completion fish [flags]

Flags:
  -h, --help              help for fish
      --no-descriptions   disable completion descriptions
)"},
      {"powershell", R"(Usage:
  korvane completion powershell [flags]

Flags:
  -h, --help              help for powershell
      --no-descriptions   disable completion descriptions
)"},
  };
  return usages;
}

// The nine commands with handlers, in the order the root attaches them.
const std::vector<std::string> kCommands = {"create",  "import", "list",   "sign",   "send",
                                            "balance", "export", "delete", "recover"};

const std::string& Help(const std::string& path) { return HelpTexts().at(path); }

std::string Usage(const std::string& path) {
  if (path.starts_with("completion ")) return ShellUsages().at(path.substr(11));
  const std::string& text = Help(path);
  return text.substr(text.find("Usage:"));
}

// What a failed run writes to standard error, both of its error lines.
std::string Failure(const std::string& message, const std::string& usage) {
  return "Error: " + message + "\n" + usage + "\nError: " + message + "\n";
}

class CliTest : public ::testing::Test {
 protected:
  TempDir home_;
};

// --- Help output ---

TEST_F(CliTest, RootHelpForEveryWayOfAskingIt) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--help"}, {"-h"}, {"help"}, {"-h", "-h"}, {"--help=true"}}) {
    const auto r = RunKorvane(args, home_.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Help("")) << "args: " << testing::PrintToString(args);
  }
}

TEST_F(CliTest, RootHelpLayout) {
  // The layout rules stated on their own (column of the help texts, order of
  // the listed commands), apart from the full screens above.
  const auto r = RunKorvane({}, home_.path());
  EXPECT_NE(r.out.find("\n  balance     Check ETH balance\n  completion  Generate"),
            std::string::npos);
  EXPECT_NE(r.out.find("\nFlags:\n  -h, --help   help for korvane\n\nUse \"korvane [command] "
                       "--help\" for more information about a command.\n"),
            std::string::npos);
  std::vector<std::string> listed;
  for (std::size_t at = r.out.find("Available Commands:\n"); at != std::string::npos;) {
    at = r.out.find("\n  ", at);
    if (at == std::string::npos || r.out[at + 3] == '-') break;
    at += 3;
    listed.push_back(r.out.substr(at, r.out.find(' ', at) - at));
  }
  EXPECT_EQ(listed,
            (std::vector<std::string>{"balance", "completion", "create", "delete", "export", "help",
                                      "import", "list", "recover", "send", "sign"}));
}

TEST_F(CliTest, EveryCommandsHelp) {
  for (const std::string& name : kCommands) {
    for (const char* flag : {"--help", "-h"}) {
      const auto r = RunKorvane({name, flag}, home_.path());
      EXPECT_EQ(r.status, 0) << name;
      EXPECT_EQ(r.err, "") << name;
      EXPECT_EQ(r.out, Help(name)) << name;
    }
    // The help command shows the same text, and ignores words after the name.
    const auto via_help = RunKorvane({"help", name, "extra", "words"}, home_.path());
    EXPECT_EQ(via_help.status, 0);
    EXPECT_EQ(via_help.out, Help(name)) << name;
  }
}

TEST_F(CliTest, HelpColumnsAndDefaults) {
  // create: help texts start in column 27; the root's help in column 16.
  const auto create = RunKorvane({"create", "-h"}, home_.path());
  EXPECT_NE(create.out.find("\n      --hd                Create HD wallet with mnemonic\n"),
            std::string::npos);
  EXPECT_NE(create.out.find("\n  -p, --password string   Password for wallet encryption\n"),
            std::string::npos);
  const auto send = RunKorvane({"send", "-h"}, home_.path());
  EXPECT_NE(send.out.find("Gas limit (default 21000)\n"), std::string::npos);
  EXPECT_NE(send.out.find("RPC endpoint (default \"" + kRpc + "\")\n"), std::string::npos);
  EXPECT_EQ(send.out.find("(default 0)"), std::string::npos);
  const auto recover = RunKorvane({"recover", "-h"}, home_.path());
  EXPECT_NE(
      recover.out.find("Derivation path (default: Ethereum) (default \"m/44'/60'/0'/0/0\")\n"),
      std::string::npos);
}

TEST_F(CliTest, HelpWinsOverMissingRequiredOptionsAndHandlers) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"create", "-h"},
           {"recover", "--help"},
           {"sign", "-a", "x", "--help", "positional"},
           {"-h", "create"},  // options may come before the command word
           {"create", "--hd", "-h"},
           {"create", "-ph"},  // -p takes "h" as its value: no help here
       }) {
    const auto r = RunKorvane(args, home_.path());
    if (args.back() == "-ph") {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, Failure("required flag(s) \"name\" not set", Usage("create")));
      continue;
    }
    EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
    const std::string name = args[0] == "-h" ? args[1] : args[0];
    EXPECT_EQ(r.out, Help(name));
  }
}

TEST_F(CliTest, OptionsBeforeTheCommandWord) {
  // The command word is the first word that does not begin with a dash; any
  // options before it belong to the selected command. A text option's value
  // written there is therefore taken as the command word.
  const auto r = RunKorvane({"--name", "w", "create"}, home_.path());
  const std::string message = "unknown command \"w\" for \"korvane\"";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: " + message + "\nRun 'korvane --help' for usage.\nError: " + message + "\n");
  // "--help=false" asks for nothing, so the root (without handler) shows its help anyway.
  EXPECT_EQ(RunKorvane({"--help=false"}, home_.path()).out, Help(""));
  const auto required = RunKorvane({"--password", "create"}, home_.path());
  EXPECT_EQ(required.status, 1);  // "--password" needs a value only once create is selected
  EXPECT_EQ(required.err, Failure("flag needs an argument: --password", Usage("create")));
}

TEST_F(CliTest, CompletionCommandHelp) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"completion"},
                                             {"completion", "-h"},
                                             {"help", "completion"},
                                             {"completion", "nosuchshell"},
                                             {"help", "completion", "nosuchshell"}}) {
    const auto r = RunKorvane(args, home_.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Help("completion")) << testing::PrintToString(args);
  }
  for (const std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    const auto r = RunKorvane({"completion", shell, "--help"}, home_.path());
    EXPECT_EQ(r.status, 0);
    // The description is free text; the usage block is fixed.
    ASSERT_GE(r.out.size(), Usage("completion " + shell).size());
    EXPECT_TRUE(r.out.ends_with("\n\n" + Usage("completion " + shell))) << r.out;
    EXPECT_TRUE(r.out.starts_with("Generate the autocompletion script for")) << r.out;
  }
}

TEST_F(CliTest, HelpCommand) {
  const std::string& help_help = Help("help");
  const auto r = RunKorvane({"help", "help"}, home_.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, help_help);
  EXPECT_EQ(RunKorvane({"help", "-h"}, home_.path()).out, help_help);

  struct Case {
    std::vector<std::string> args;
    std::string topic;
  };
  for (const Case& c : std::vector<Case>{
           {{"help", "foo"}, "[`foo`]"},
           {{"help", "foo", "bar"}, "[`foo` `bar`]"},
           {{"help", "Create"}, "[`Create`]"},
           {{"help", "a`b", "create"}, "[\"a`b\" `create`]"},  // cannot stand in back quotes
           {{"help", "__complete"}, "[`__complete`]"},         // the hidden command is no topic
       }) {
    const auto u = RunKorvane(c.args, home_.path());
    EXPECT_EQ(u.status, 0);
    EXPECT_EQ(u.out, "");
    EXPECT_EQ(u.err, "Unknown help topic " + c.topic + "\n" + Usage(""));
  }
}

// --- Errors ---

TEST_F(CliTest, UnknownCommandsAndSuggestions) {
  struct Case {
    std::string word;
    std::vector<std::string> suggested;
  };
  for (const Case& c : std::vector<Case>{
           {"Create", {"create"}},
           {"sen", {"sign", "send"}},
           {"CR", {"create"}},
           {"lst", {"list"}},
           {"comp", {"completion"}},
           {"exprot", {"export"}},  // a swap is two edits
           {"hel", {}},             // the help command is never suggested
           {"xyzzy", {}},
           {"__c", {}},  // nor the hidden request command
       }) {
    const auto r = RunKorvane({c.word, "--name", "x"}, home_.path());
    std::string message = "unknown command \"" + c.word + "\" for \"korvane\"";
    if (!c.suggested.empty()) {
      message += "\n\nDid you mean this?\n";
      for (const auto& s : c.suggested) message += "\t" + s + "\n";
    }
    EXPECT_EQ(r.status, 1) << c.word;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: " + message + "\nRun 'korvane --help' for usage.\nError: " + message + "\n")
        << c.word;
  }
}

TEST_F(CliTest, ParseErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string command;  // whose usage follows; empty for the root
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"create", "--nme", "x"}, "create", "unknown flag: --nme"},
      {{"create", "--nme=x"}, "create", "unknown flag: --nme"},
      {{"--verbose"}, "", "unknown flag: --verbose"},
      {{"create", "-x"}, "create", "unknown shorthand flag: 'x' in -x"},
      {{"create", "-hx"}, "create", "unknown shorthand flag: 'x' in -hx"},
      {{"-xh"}, "", "unknown shorthand flag: 'x' in -xh"},
      {{"create", "-\xc3\xa9"}, "create", "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},
      {{"create", "--name"}, "create", "flag needs an argument: --name"},
      {{"create", "-n"}, "create", "flag needs an argument: 'n' in -n"},
      {{"send", "--gas-limit"}, "send", "flag needs an argument: --gas-limit"},
      {{"create", "---name", "x"}, "create", "bad flag syntax: ---name"},
      {{"create", "--=x"}, "create", "bad flag syntax: --=x"},
      {{"create", "--hd=maybe"},
       "create",
       "invalid argument \"maybe\" for \"--hd\" flag: strconv.ParseBool: parsing \"maybe\": "
       "invalid syntax"},
      {{"create", "--hd="},
       "create",
       "invalid argument \"\" for \"--hd\" flag: strconv.ParseBool: parsing \"\": invalid syntax"},
      {{"send", "--gas-limit", "-1"},
       "send",
       "invalid argument \"-1\" for \"--gas-limit\" flag: strconv.ParseUint: parsing \"-1\": "
       "invalid syntax"},
      {{"send", "--gas-limit=1.5"},
       "send",
       "invalid argument \"1.5\" for \"--gas-limit\" flag: strconv.ParseUint: parsing \"1.5\": "
       "invalid syntax"},
      {{"send", "--nonce", "18446744073709551616"},
       "send",
       "invalid argument \"18446744073709551616\" for \"--nonce\" flag: strconv.ParseUint: "
       "parsing \"18446744073709551616\": value out of range"},
      {{"send", "--nonce", "0x1_0000_0000_0000_0000"},
       "send",
       "invalid argument \"0x1_0000_0000_0000_0000\" for \"--nonce\" flag: strconv.ParseUint: "
       "parsing \"0x1_0000_0000_0000_0000\": value out of range"},
      {{"send", "--nonce", "tab\there"},
       "send",
       "invalid argument \"tab\\there\" for \"--nonce\" flag: strconv.ParseUint: parsing "
       "\"tab\\there\": invalid syntax"},
      // The first error ends the parse, and beats a later help request.
      {{"create", "--bad", "--nope", "-h"}, "create", "unknown flag: --bad"},
      {{"create", "-h", "--hd=2"},
       "create",
       "invalid argument \"2\" for \"--hd\" flag: strconv.ParseBool: parsing \"2\": invalid "
       "syntax"},
      {{"-h", "recover", "--path"}, "recover", "flag needs an argument: --path"},
      {{"completion", "bash", "extra"},
       "completion bash",
       "unknown command \"extra\" for \"korvane completion bash\""},
      {{"completion", "zsh", "--no-descriptions", "--", "-x"},
       "completion zsh",
       "unknown command \"-x\" for \"korvane completion zsh\""},
      {{"completion", "--no-descriptions"}, "completion", "unknown flag: --no-descriptions"},
  };
  for (const Case& c : cases) {
    const auto r = RunKorvane(c.args, home_.path());
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Failure(c.message, Usage(c.command))) << testing::PrintToString(c.args);
  }
}

TEST_F(CliTest, RequiredOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string missing;
  };
  for (const Case& c : std::vector<Case>{
           {{"recover"}, "\"mnemonic\", \"name\""},
           {{"recover", "-m", "x"}, "\"name\""},
           {{"recover", "--name=w"}, "\"mnemonic\""},
           {{"sign", "positional"}, "\"address\", \"message\""},
           {{"sign", "-m", "hi"}, "\"address\""},
           {{"create", "--hd", "--password", "p"}, "\"name\""},
           {{"import", "-k", "00"}, "\"name\""},
           {{"balance"}, "\"address\""},
           {{"balance", "--", "--address", "x"}, "\"address\""},  // after "--": positional
       }) {
    const auto r = RunKorvane(c.args, home_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Failure("required flag(s) " + c.missing + " not set", Usage(c.args[0])))
        << testing::PrintToString(c.args);
  }
}

TEST_F(CliTest, HandlerErrorIsReportedTwiceAroundTheUsage) {
  // An empty --name passes the layer; the handler refuses it. Its wording is
  // the handler's business, the frame around it is the layer's.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"create", "--name", ""}, {"create", "--name="}, {"create", "-n="}}) {
    const auto r = RunKorvane(args, home_.path());
    EXPECT_EQ(r.status, 1);
    ASSERT_TRUE(r.err.starts_with("Error: ")) << r.err;
    const std::string message = r.err.substr(7, r.err.find('\n') - 7);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find("required flag"), std::string::npos);
    EXPECT_EQ(r.err, Failure(message, Usage("create")));
  }
}

}  // namespace
}  // namespace korvane
