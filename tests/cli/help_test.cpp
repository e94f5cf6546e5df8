// End-to-end checks of what the command-line layer writes: help texts, usage
// blocks and error reports, byte for byte. The expected texts are laid out
// here from the option table, independently of the program's help writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/process.h"

namespace korvane {
namespace {

using test::RunKorvane;
using test::TempDir;

enum class Kind { kText, kFlag, kUint };

struct Opt {
  std::string long_name;
  char short_name;
  Kind kind;
  std::string default_value;  // as shown after "(default"; empty: not shown
  std::string help;
};

struct Cmd {
  std::string name;
  std::string summary;
  std::string description;
  std::vector<Opt> options;
};

const std::string kRpc = "https://" KORVANE_DEFAULT_RPC_HOST "/v3/default";

const std::vector<Cmd>& Commands() {
  static const std::vector<Cmd> commands = {
      {"create",
       "Create a new wallet",
       "Create a new Ethereum wallet. Can create simple wallets or HD wallets with mnemonic "
       "recovery phrases.",
       {{"name", 'n', Kind::kText, "", "Wallet name (required)"},
        {"hd", 0, Kind::kFlag, "", "Create HD wallet with mnemonic"},
        {"password", 'p', Kind::kText, "", "Password for wallet encryption"}}},
      {"import",
       "Import an existing wallet",
       "Import a wallet from private key, mnemonic phrase, or keystore file.",
       {{"name", 'n', Kind::kText, "", "Wallet name (required)"},
        {"key", 'k', Kind::kText, "", "Private key to import (hex string)"},
        {"mnemonic", 'm', Kind::kText, "", "Mnemonic phrase to import (12/24 words)"},
        {"keystore", 0, Kind::kText, "", "Path to keystore file"},
        {"password", 'p', Kind::kText, "", "Password for new wallet encryption"},
        {"keystore-password", 0, Kind::kText, "", "Password for keystore file (if different)"}}},
      {"list",
       "List all wallets",
       "Display a list of all stored wallets with their addresses and types.",
       {}},
      {"sign",
       "Sign a message",
       "Sign a message using the private key of the specified wallet.",
       {{"address", 'a', Kind::kText, "", "Wallet address (required)"},
        {"message", 'm', Kind::kText, "", "Message to sign (required)"},
        {"password", 'p', Kind::kText, "", "Wallet password"}}},
      {"send",
       "Send ETH transaction",
       "Create and send an Ethereum transaction. Requires wallet password to sign.",
       {{"from", 0, Kind::kText, "", "Sender address (required)"},
        {"to", 0, Kind::kText, "", "Recipient address (required)"},
        {"amount", 0, Kind::kText, "", "Amount in wei (required)"},
        {"data", 0, Kind::kText, "", "Transaction data (hex)"},
        {"gas-limit", 0, Kind::kUint, "21000", "Gas limit"},
        {"gas-price", 0, Kind::kText, "", "Gas price in wei (auto if not set)"},
        {"nonce", 0, Kind::kUint, "", "Nonce (auto if not set)"},
        {"rpc", 0, Kind::kText, kRpc, "RPC endpoint"},
        {"password", 'p', Kind::kText, "", "Wallet password"},
        {"dry-run", 0, Kind::kFlag, "", "Create but don't send transaction"}}},
      {"balance",
       "Check ETH balance",
       "Check the ETH balance of an address on the specified network.",
       {{"address", 'a', Kind::kText, "", "Address to check (required)"},
        {"rpc", 0, Kind::kText, kRpc, "RPC endpoint"}}},
      {"export",
       "Export wallet data",
       "Export private key or mnemonic from a wallet. Use with caution!",
       {{"name", 'n', Kind::kText, "", "Wallet name"},
        {"address", 'a', Kind::kText, "", "Wallet address"},
        {"password", 'p', Kind::kText, "", "Wallet password"},
        {"private-key", 0, Kind::kFlag, "", "Export private key"},
        {"mnemonic", 0, Kind::kFlag, "", "Export mnemonic (HD wallets only)"}}},
      {"delete",
       "Delete a wallet",
       "Delete a wallet from storage. This action cannot be undone!",
       {{"name", 'n', Kind::kText, "", "Wallet name"},
        {"address", 'a', Kind::kText, "", "Wallet address"},
        {"force", 0, Kind::kFlag, "", "Skip confirmation prompt"}}},
      {"recover",
       "Recover wallet from mnemonic",
       "Recover a wallet using a mnemonic phrase (BIP39). This creates a new wallet file from "
       "existing words.",
       {{"mnemonic", 'm', Kind::kText, "", "Mnemonic phrase (required)"},
        {"name", 'n', Kind::kText, "", "New wallet name (required)"},
        {"password", 'p', Kind::kText, "", "Password for wallet encryption"},
        {"path", 0, Kind::kText, "m/44'/60'/0'/0/0", "Derivation path (default: Ethereum)"}}},
  };
  return commands;
}

const Cmd& Find(const std::string& name) {
  for (const Cmd& command : Commands()) {
    if (command.name == name) return command;
  }
  throw std::runtime_error("no command " + name);
}

// --- The layout rules, written once. ---

std::string FlagsBlock(std::vector<Opt> options, const std::string& command_name) {
  options.push_back({"help", 'h', Kind::kFlag, "", "help for " + command_name});
  std::sort(options.begin(), options.end(),
            [](const Opt& a, const Opt& b) { return a.long_name < b.long_name; });
  std::vector<std::string> lefts;
  std::size_t widest = 0;
  for (const Opt& o : options) {
    std::string left = o.short_name ? std::string("  -") + o.short_name + ", --" + o.long_name
                                    : "      --" + o.long_name;
    if (o.kind == Kind::kText) left += " string";
    if (o.kind == Kind::kUint) left += " uint";
    widest = std::max(widest, left.size());
    lefts.push_back(left);
  }
  std::string block = "\n\nFlags:\n";
  for (std::size_t i = 0; i < options.size(); ++i) {
    std::string line = lefts[i] + std::string(widest + 3 - lefts[i].size(), ' ') + options[i].help;
    if (!options[i].default_value.empty()) {
      line += options[i].kind == Kind::kText ? " (default \"" + options[i].default_value + "\")"
                                             : " (default " + options[i].default_value + ")";
    }
    block += line + "\n";
  }
  block.pop_back();
  return block;
}

struct Child {
  std::string name;
  std::string summary;
};

std::string Usage(const std::string& use_line, const std::string& path, std::vector<Child> children,
                  const std::vector<Opt>& options, const std::string& command_name) {
  std::string text = "Usage:";
  if (!use_line.empty()) text += "\n  " + use_line + " [flags]";
  if (!children.empty()) {
    text += "\n  " + path + " [command]\n\nAvailable Commands:";
    std::sort(children.begin(), children.end(),
              [](const Child& a, const Child& b) { return a.name < b.name; });
    std::size_t width = 11;
    for (const Child& c : children) width = std::max(width, c.name.size());
    for (const Child& c : children) {
      text += "\n  " + c.name + std::string(width - c.name.size(), ' ') + " " + c.summary;
    }
  }
  text += FlagsBlock(options, command_name);
  if (!children.empty()) {
    text += "\n\nUse \"" + path + " [command] --help\" for more information about a command.";
  }
  return text + "\n";
}

const std::string kRootDescription =
    "korvane is a comprehensive Ethereum wallet management tool\n"
    "that provides wallet creation, key management, transaction signing,\n"
    "and secure storage for the teluna agent system.";

std::string RootUsage() {
  std::vector<Child> children;
  for (const Cmd& c : Commands()) children.push_back({c.name, c.summary});
  children.push_back({"help", "Help about any command"});
  children.push_back({"completion", "Generate the autocompletion script for the specified shell"});
  return Usage("", "korvane", children, {}, "korvane");
}

std::string RootHelp() { return kRootDescription + "\n\n" + RootUsage(); }

std::string CommandUsage(const std::string& name) {
  const Cmd& c = Find(name);
  return Usage("korvane " + name, "", {}, c.options, name);
}

std::string CommandHelp(const std::string& name) {
  return Find(name).description + "\n\n" + CommandUsage(name);
}

std::string CompletionHelp() {
  std::vector<Child> shells;
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    shells.push_back({shell, std::string("Generate the autocompletion script for ") + shell});
  }
  return "Generate the autocompletion script for korvane for the specified shell.\n"
         "See each sub-command's help for details on how to use the generated script.\n\n" +
         Usage("", "korvane completion", shells, {}, "completion");
}

std::string ShellUsage(const std::string& shell) {
  return Usage("korvane completion " + shell, "", {},
               {{"no-descriptions", 0, Kind::kFlag, "", "disable completion descriptions"}}, shell);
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
    EXPECT_EQ(r.out, RootHelp()) << "args: " << testing::PrintToString(args);
  }
}

TEST_F(CliTest, RootHelpLayout) {
  // Spot checks of the layout rules themselves, so that a mistake in the
  // expected-text builder above cannot hide one in the program.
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
  for (const Cmd& c : Commands()) {
    for (const char* flag : {"--help", "-h"}) {
      const auto r = RunKorvane({c.name, flag}, home_.path());
      EXPECT_EQ(r.status, 0) << c.name;
      EXPECT_EQ(r.err, "") << c.name;
      EXPECT_EQ(r.out, CommandHelp(c.name)) << c.name;
    }
    // The help command shows the same text, and ignores words after the name.
    const auto via_help = RunKorvane({"help", c.name, "extra", "words"}, home_.path());
    EXPECT_EQ(via_help.status, 0);
    EXPECT_EQ(via_help.out, CommandHelp(c.name)) << c.name;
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
      EXPECT_EQ(r.err, Failure("required flag(s) \"name\" not set", CommandUsage("create")));
      continue;
    }
    EXPECT_EQ(r.status, 0) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
    const std::string name = args[0] == "-h" ? args[1] : args[0];
    EXPECT_EQ(r.out, CommandHelp(name));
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
  EXPECT_EQ(RunKorvane({"--help=false"}, home_.path()).out, RootHelp());
  const auto required = RunKorvane({"--password", "create"}, home_.path());
  EXPECT_EQ(required.status, 1);  // "--password" needs a value only once create is selected
  EXPECT_EQ(required.err, Failure("flag needs an argument: --password", CommandUsage("create")));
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
    EXPECT_EQ(r.out, CompletionHelp()) << testing::PrintToString(args);
  }
  for (const std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    const auto r = RunKorvane({"completion", shell, "--help"}, home_.path());
    EXPECT_EQ(r.status, 0);
    // The description is free text; the usage block is fixed.
    ASSERT_GE(r.out.size(), ShellUsage(shell).size());
    EXPECT_TRUE(r.out.ends_with("\n\n" + ShellUsage(shell))) << r.out;
    EXPECT_TRUE(r.out.starts_with("Generate the autocompletion script for")) << r.out;
  }
}

TEST_F(CliTest, HelpCommand) {
  const std::string help_help =
      "Help provides help for any command in the application.\n"
      "Simply type korvane help [path to command] for full details.\n\n" +
      Usage("korvane help [command]", "", {}, {}, "help");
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
    EXPECT_EQ(u.err, "Unknown help topic " + c.topic + "\n" + RootUsage());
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
    std::string usage;
    if (c.command.empty()) {
      usage = RootUsage();
    } else if (c.command == "completion") {
      usage = CompletionHelp().substr(CompletionHelp().find("Usage:"));
    } else if (c.command.starts_with("completion ")) {
      usage = ShellUsage(c.command.substr(11));
    } else {
      usage = CommandUsage(c.command);
    }
    const auto r = RunKorvane(c.args, home_.path());
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Failure(c.message, usage)) << testing::PrintToString(c.args);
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
    EXPECT_EQ(r.err, Failure("required flag(s) " + c.missing + " not set", CommandUsage(c.args[0])))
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
    EXPECT_EQ(r.err, Failure(message, CommandUsage("create")));
  }
}

}  // namespace
}  // namespace korvane
