// The completion scripts, exercised in the real shells: each shell loads the
// generated script and completes a command line through the program's hidden
// request command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"

namespace korvane {
namespace {

using test::ProcessOptions;
using test::ProcessResult;
using test::RunProcess;

bool Installed(const std::string& program) { return std::filesystem::exists(program); }

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripts call the program by the name the user typed: put it on PATH.
    bin_ = home_.path() + "/bin";
    std::filesystem::create_directories(bin_);
    std::filesystem::create_symlink(KORVANE_BINARY, bin_ + "/korvane");
    options_.env["PATH"] = bin_ + ":/usr/bin:/bin";
    options_.env["HOME"] = home_.path();
    options_.env["TERM"] = "xterm";
    options_.cwd = home_.path();
  }

  std::string Script(const std::string& shell, bool descriptions) {
    std::vector<std::string> args = {"completion", shell};
    if (!descriptions) args.push_back("--no-descriptions");
    const ProcessResult r = test::RunKorvane(args, home_.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  ProcessResult Request(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), words.begin(), words.end());
    return test::RunKorvane(args, home_.path());
  }

  // COMPREPLY after completing `line` (the cursor at its end) in bash.
  std::vector<std::string> Bash(const std::string& script_path, const std::string& line) {
    const std::string program =
        "source /usr/share/bash-completion/bash_completion\n"
        "source \"$1\"\n"
        "COMP_LINE=$2; COMP_POINT=${#COMP_LINE}\n"
        "read -r -a COMP_WORDS <<<\"$COMP_LINE\"\n"
        "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
        "__korvane_complete\n"
        "if (( ${#COMPREPLY[@]} )); then printf '%s\\n' \"${COMPREPLY[@]}\"; fi\n";
    const ProcessResult r =
        RunProcess("/bin/bash", {"-c", program, "bash", script_path, line}, options_);
    EXPECT_EQ(r.status, 0) << r.err;
    return Lines(r.out);
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
  }

  test::TempDir home_;
  std::string bin_;
  ProcessOptions options_;
};

TEST_F(Completion, RequestCommand) {
  struct Case {
    std::vector<std::string> words;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {{"cr"}, "create\tCreate a new wallet\n"},
           {{"s"}, "send\tSend ETH transaction\nsign\tSign a message\n"},
           {{"he"}, "help\tHelp about any command\n"},
           {{"__"}, ""},  // the request command itself is never offered
           {{"Cr"}, ""},  // command names are matched exactly, case included
           {{"create", "--"},
            "--hd\tCreate HD wallet with mnemonic\n--help\thelp for create\n"
            "--name\tWallet name (required)\n--password\tPassword for wallet encryption\n"},
           {{"create", "-"},
            "--hd\tCreate HD wallet with mnemonic\n--help\thelp for create\n"
            "--name\tWallet name (required)\n--password\tPassword for wallet encryption\n"
            "-h\thelp for create\n-n\tWallet name (required)\n"
            "-p\tPassword for wallet encryption\n"},
           {{"send", "--gas-"},
            "--gas-limit\tGas limit\n--gas-price\tGas price in wei (auto if not set)\n"},
           {{"--hd", "create", "--pa"}, "--password\tPassword for wallet encryption\n"},
           {{"create", "--name", "-"}, ""},  // the value of --name
           {{"create", "-n", "--"}, ""},     // the value of -n
           {{"create", "-pn", "--h"},
            "--hd\tCreate HD wallet with mnemonic\n--help\thelp for create\n"},
           {{"create", "--name=w", "--h"},
            "--hd\tCreate HD wallet with mnemonic\n--help\thelp for create\n"},
           {{"create", "--", "--h"}, ""},  // after "--" only positional words
           {{"create", "x"}, ""},          // positional words are not completed
           {{"nosuch", "--h"}, ""},
           {{"completion", ""},
            "bash\tGenerate the autocompletion script for bash\n"
            "fish\tGenerate the autocompletion script for fish\n"
            "powershell\tGenerate the autocompletion script for powershell\n"
            "zsh\tGenerate the autocompletion script for zsh\n"},
           {{"completion", "fish", "--n"}, "--no-descriptions\tdisable completion descriptions\n"},
           {{"help", "rec"}, "recover\tRecover wallet from mnemonic\n"},
           {{"help", "completion", "p"},
            "powershell\tGenerate the autocompletion script for powershell\n"},
       }) {
    const ProcessResult r = Request(c.words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.words);
  }
  // With an empty word every visible root command is offered, sorted.
  const ProcessResult all = Request({""});
  std::vector<std::string> names;
  for (const std::string& line : Lines(all.out)) names.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(names, (std::vector<std::string>{"balance", "completion", "create", "delete", "export",
                                             "help", "import", "list", "recover", "send", "sign"}));
}

TEST_F(Completion, Bash) {
  if (!Installed("/usr/share/bash-completion/bash_completion"))
    GTEST_SKIP() << "no bash-completion";
  const std::string with = home_.path() + "/with.bash";
  const std::string without = home_.path() + "/without.bash";
  test::WriteFile(with, Script("bash", true));
  test::WriteFile(without, Script("bash", false));

  EXPECT_EQ(Bash(with, "korvane cr"), std::vector<std::string>{"create"});
  EXPECT_EQ(Bash(without, "korvane cr"), std::vector<std::string>{"create"});
  EXPECT_EQ(
      Bash(with, "korvane create --"),
      (std::vector<std::string>{
          "--hd        (Create HD wallet with mnemonic)", "--help      (help for create)",
          "--name      (Wallet name (required))", "--password  (Password for wallet encryption)"}));
  EXPECT_EQ(Bash(without, "korvane create --"),
            (std::vector<std::string>{"--hd", "--help", "--name", "--password"}));
  EXPECT_EQ(Bash(without, "korvane completion "),
            (std::vector<std::string>{"bash", "fish", "powershell", "zsh"}));
  EXPECT_EQ(Bash(without, "korvane send --dry-run --gas-l"),
            std::vector<std::string>{"--gas-limit"});
  EXPECT_EQ(Bash(without, "korvane import --keystore "), std::vector<std::string>{});
  // The script registers itself for the program, with file names as the fallback.
  const ProcessResult registration =
      RunProcess("/bin/bash", {"-c", "source \"$1\"; complete -p korvane", "bash", with}, options_);
  EXPECT_EQ(registration.out, "complete -o default -F __korvane_complete korvane\n");
}

TEST_F(Completion, Zsh) {
  if (!Installed("/usr/bin/zsh")) GTEST_SKIP() << "no zsh";
  for (const bool descriptions : {true, false}) {
    const std::string dir = home_.path() + (descriptions ? "/with" : "/without");
    std::filesystem::create_directories(dir);
    test::WriteFile(dir + "/_korvane", Script("zsh", descriptions));
    ProcessOptions options = options_;
    options.env["SCRIPTDIR"] = dir;
    const auto complete = [&](const std::string& line) {
      const ProcessResult r =
          RunProcess("/usr/bin/timeout",
                     {"20", "/usr/bin/zsh", "-f",
                      KORVANE_SOURCE_DIR "/tests/cli/zsh_complete_harness.zsh", line},
                     options);
      EXPECT_EQ(r.status, 0) << r.err;
      std::vector<std::string> matches;
      static const std::regex kMatch("<MATCH>([^<\r\n]*)</MATCH>");
      // Skip the echo of the compadd definition itself ("$m").
      for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), kMatch);
           it != std::sregex_iterator(); ++it) {
        if ((*it)[1] != "$m") matches.push_back((*it)[1]);
      }
      return std::make_pair(matches, r.out);
    };
    const auto [cr, cr_screen] = complete("korvane cr");
    EXPECT_EQ(cr, std::vector<std::string>{"create"}) << cr_screen;
    const auto [options_found, screen] = complete("korvane create --");
    EXPECT_EQ(options_found, (std::vector<std::string>{"--hd", "--help", "--name", "--password"}))
        << screen;
    // The listing zsh draws shows the help texts only when asked to.
    EXPECT_EQ(screen.find("-- Create HD wallet with mnemonic") != std::string::npos, descriptions)
        << screen;
  }
}

TEST_F(Completion, Fish) {
  if (!Installed("/usr/bin/fish")) GTEST_SKIP() << "no fish";
  for (const bool descriptions : {true, false}) {
    const std::string path = home_.path() + (descriptions ? "/with.fish" : "/without.fish");
    test::WriteFile(path, Script("fish", descriptions));
    const auto complete = [&](const std::string& line) {
      const ProcessResult r = RunProcess(
          "/usr/bin/fish", {"-c", "source $argv[1]; complete -C $argv[2]", path, line}, options_);
      EXPECT_EQ(r.status, 0) << r.err;
      return r.out;
    };
    EXPECT_EQ(complete("korvane cr"), descriptions ? "create\tCreate a new wallet\n" : "create\n");
    EXPECT_EQ(complete("korvane create --"),
              descriptions ? "--hd\tCreate HD wallet with mnemonic\n--help\thelp for create\n"
                             "--name\tWallet name (required)\n"
                             "--password\tPassword for wallet encryption\n"
                           : "--hd\n--help\n--name\n--password\n");
    EXPECT_EQ(complete("korvane balance --address 0x1 --r"),
              descriptions ? "--rpc\tRPC endpoint\n" : "--rpc\n");
  }
}

TEST_F(Completion, PowerShellScript) {
  // No PowerShell here: check the generated text for what it relies on.
  const std::string with = Script("powershell", true);
  const std::string without = Script("powershell", false);
  for (const std::string& script : {with, without}) {
    EXPECT_NE(script.find("Register-ArgumentCompleter -CommandName 'korvane' -Native"),
              std::string::npos);
    EXPECT_NE(script.find("& $Program __complete @Words"), std::string::npos);
    EXPECT_NE(script.find("[System.Management.Automation.CompletionResult]::new("),
              std::string::npos);
    EXPECT_NE(script.find("-split \"`t\", 2"), std::string::npos);
  }
  EXPECT_NE(with.find("$Descriptions = $true\n"), std::string::npos);
  EXPECT_NE(without.find("$Descriptions = $false\n"), std::string::npos);
  // Same script otherwise.
  std::string normalised = without;
  normalised.replace(normalised.find("$false"), 6, "$true");
  EXPECT_EQ(normalised, with);
}

TEST_F(Completion, ScriptsNameTheProgramOnly) {
  // No template text may leak into a script, and each one calls the program
  // through the request command.
  for (const std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    for (const bool descriptions : {true, false}) {
      const std::string script = Script(shell, descriptions);
      EXPECT_EQ(script.find("PROGRAM"), std::string::npos) << shell;
      EXPECT_EQ(script.find("DESCRIPTIONS"), std::string::npos) << shell;
      EXPECT_NE(script.find("__complete"), std::string::npos) << shell;
    }
  }
}

}  // namespace
}  // namespace korvane
