#include "cli/run.h"

#include <algorithm>
#include <vector>

#include "base/quote.h"
#include "base/utf8.h"
#include "cli/completion.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "cli/suggest.h"

namespace korvane::cli {
namespace {

void AddHelpOption(Command& command) {
  if (command.FindLong("help") == nullptr) {
    AddFlag(command, "help", 'h', &command.help_requested, "help for " + command.name);
  }
  for (auto& child : command.children) AddHelpOption(*child);
}

// Go's %#q of one word: back quotes when the word can stand in them.
std::string BackQuote(const std::string& word) {
  for (const unsigned char c : word) {
    if (c == '`' || (c < 0x20 && c != '\t') || c == 0x7f) return Quote(word);
  }
  // Invalid UTF-8 or a byte order mark cannot stand in back quotes either.
  if (word.find("\xef\xbb\xbf") != std::string::npos || !ValidUtf8(word)) return Quote(word);
  return "`" + word + "`";
}

std::unique_ptr<Command> MakeHelpCommand(Command& root) {
  auto help = std::make_unique<Command>();
  help->name = "help";
  help->use = "help [command]";
  help->summary = "Help about any command";
  help->description = "Help provides help for any command in the application.\nSimply type " +
                      root.name + " help [path to command] for full details.";
  help->run = [&root](const Context& context) -> Result<void> {
    const Command* topic = &root;
    for (const std::string& word : context.args) {
      if (!topic->HasVisibleChildren()) break;  // words after a command are ignored
      const Command* child = topic->Child(word);
      if (child == nullptr || child->hidden) {
        if (topic != &root) break;  // below the root an unknown word is ignored
        std::string words;
        for (const std::string& each : context.args) {
          if (!words.empty()) words += ' ';
          words += BackQuote(each);
        }
        context.err << "Unknown help topic [" << words << "]\n" << UsageBlock(root);
        return {};
      }
      topic = child;
    }
    context.out << HelpText(*topic);
    return {};
  };
  return help;
}

std::string ShellDescription(std::string_view shell, const std::string& program) {
  const std::string script = "<(" + program + " completion " + std::string(shell) + ")";
  if (shell == "bash") {
    return "Generate the autocompletion script for the bash shell.\n\n"
           "The script needs the 'bash-completion' package; install it with your\n"
           "operating system's package manager if it is missing.\n\n"
           "To load completions in your current shell session:\n\n"
           "\tsource " +
           script +
           "\n\n"
           "To load completions for every new session, run once:\n\n"
           "\t" +
           program + " completion bash > /etc/bash_completion.d/" + program +
           "\n\n"
           "A new shell is needed for this to take effect.\n";
  }
  if (shell == "zsh") {
    return "Generate the autocompletion script for the zsh shell.\n\n"
           "Shell completion must be enabled in your environment; if it is not,\n"
           "add this line to your ~/.zshrc once:\n\n"
           "\tautoload -U compinit; compinit\n\n"
           "To load completions in your current shell session:\n\n"
           "\tsource " +
           script +
           "\n\n"
           "To load completions for every new session, run once:\n\n"
           "\t" +
           program + " completion zsh > \"${fpath[1]}/_" + program +
           "\"\n\n"
           "A new shell is needed for this to take effect.\n";
  }
  if (shell == "fish") {
    return "Generate the autocompletion script for the fish shell.\n\n"
           "To load completions in your current shell session:\n\n"
           "\t" +
           program +
           " completion fish | source\n\n"
           "To load completions for every new session, run once:\n\n"
           "\t" +
           program + " completion fish > ~/.config/fish/completions/" + program +
           ".fish\n\n"
           "A new shell is needed for this to take effect.\n";
  }
  return "Generate the autocompletion script for powershell.\n\n"
         "To load completions in your current shell session:\n\n"
         "\t" +
         program +
         " completion powershell | Out-String | Invoke-Expression\n\n"
         "To load completions for every new session, add the output of the above\n"
         "command to your powershell profile.\n";
}

struct ShellEntry {
  std::string_view name;
  Shell shell;
};

std::unique_ptr<Command> MakeCompletionCommand(Command& root) {
  auto completion = std::make_unique<Command>();
  completion->name = "completion";
  completion->summary = "Generate the autocompletion script for the specified shell";
  completion->description = "Generate the autocompletion script for " + root.name +
                            " for the specified shell.\n"
                            "See each sub-command's help for details on how to use the "
                            "generated script.\n";
  constexpr ShellEntry kShells[] = {{"bash", Shell::kBash},
                                    {"zsh", Shell::kZsh},
                                    {"fish", Shell::kFish},
                                    {"powershell", Shell::kPowerShell}};
  for (const ShellEntry& entry : kShells) {
    auto command = std::make_unique<Command>();
    command->name = std::string(entry.name);
    command->summary = "Generate the autocompletion script for " + std::string(entry.name);
    command->description = ShellDescription(entry.name, root.name);
    command->no_positional = true;
    auto no_descriptions = std::make_shared<bool>(false);
    AddFlag(*command, "no-descriptions", 0, no_descriptions.get(),
            "disable completion descriptions");
    const Shell shell = entry.shell;
    command->run = [&root, shell, no_descriptions](const Context& context) -> Result<void> {
      context.out << CompletionScript(shell, root.name, !*no_descriptions);
      return {};
    };
    AddChild(*completion, std::move(command));
  }
  return completion;
}

std::unique_ptr<Command> MakeCompleteRequestCommand(Command& root) {
  auto request = std::make_unique<Command>();
  request->name = std::string(kCompleteCommand);
  request->hidden = true;
  request->run = [&root](const Context& context) -> Result<void> {
    std::vector<std::string> words(context.args.begin(), context.args.end());
    for (const Candidate& candidate : Complete(root, std::move(words))) {
      context.out << candidate.value;
      if (!candidate.description.empty()) context.out << '\t' << candidate.description;
      context.out << '\n';
    }
    return {};
  };
  return request;
}

// The layer's report of a failed run (the caller writes the final line).
Result<void> Report(const Command& command, Error error, std::ostream& err) {
  err << "Error: " << error.message << '\n' << UsageBlock(command) << '\n';
  return std::unexpected(std::move(error));
}

}  // namespace

void AttachBuiltins(Command& root) {
  if (root.Child("help") == nullptr) AddChild(root, MakeHelpCommand(root));
  if (root.Child("completion") == nullptr) AddChild(root, MakeCompletionCommand(root));
  if (root.Child(kCompleteCommand) == nullptr) AddChild(root, MakeCompleteRequestCommand(root));
  AddHelpOption(root);
}

Result<void> Execute(Command& root, std::span<const std::string_view> args_in, std::ostream& out,
                     std::ostream& err, const HideArgument& hide) {
  AttachBuiltins(root);
  std::vector<std::string_view> args(args_in.begin(), args_in.end());

  Command* command = SelectCommand(root, args);
  if (command == nullptr) {
    const std::string_view word = *FirstWord(args);
    std::string message = "unknown command " + Quote(word) + " for " + Quote(root.Path());
    const auto suggestions = Suggestions(root, word);
    if (!suggestions.empty()) {
      message += "\n\nDid you mean this?\n";
      for (const std::string& name : suggestions) message += "\t" + name + "\n";
    }
    err << "Error: " << message << "\nRun '" << root.Path() << " --help' for usage.\n";
    return Fail(std::move(message));
  }
  if (command->name == kCompleteCommand && command->parent == &root) {
    // The request's words are the user's command line: none of them is an
    // option of the request itself.
    const std::vector<std::string> words(args.begin(), args.end());
    return command->run(Context{words, out, err});
  }

  auto positional = ParseOptions(*command, args);
  if (hide) {
    for (const Option& option : command->options) {
      for (const std::string_view piece : option.secret_sources) {
        if (!piece.empty()) hide(piece);
      }
    }
  }
  if (!positional) return Report(*command, std::move(positional.error()), err);
  if (command->help_requested || !command->run) {
    out << HelpText(*command);
    return {};
  }
  if (command->no_positional && !positional->empty()) {
    return Report(
        *command,
        Fail("unknown command " + Quote(positional->front()) + " for " + Quote(command->Path()))
            .error(),
        err);
  }

  std::vector<std::string> missing;
  for (const Option& option : command->options) {
    if (option.required && !option.given) missing.push_back(option.long_name);
  }
  if (!missing.empty()) {
    std::sort(missing.begin(), missing.end());
    std::string names;
    for (const std::string& name : missing) {
      if (!names.empty()) names += "\", \"";
      names += name;
    }
    return Report(*command, Fail("required flag(s) \"" + names + "\" not set").error(), err);
  }

  for (Option& option : command->options) {
    if (option.kind == OptionKind::kSecret && !option.given && !option.default_text.empty()) {
      *option.secret = platform::Secret(option.default_text);
    }
  }
  if (auto result = command->run(Context{*positional, out, err}); !result) {
    return Report(*command, std::move(result.error()), err);
  }
  return {};
}

}  // namespace korvane::cli
