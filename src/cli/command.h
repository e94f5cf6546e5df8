#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// A small command-line framework: a tree of commands, each with its own
// options bound to caller-owned storage, and the parsing, help and error
// behaviour that users of the program see.
namespace korvane::cli {

enum class OptionKind { kText, kFlag, kUint };

struct Option {
  std::string long_name;
  char short_name = 0;  // 0: no one-letter form
  OptionKind kind = OptionKind::kText;
  std::string help;
  bool required = false;
  // Exactly one of these points at the option's storage, per `kind`.
  std::string* text = nullptr;
  bool* flag = nullptr;
  uint64_t* uint = nullptr;
  // The storage's value when the option was bound, in its plain text form.
  std::string default_text;
  // Set when the option appeared on the command line.
  bool given = false;
};

// What a handler gets: the positional words and the two console streams.
struct Context {
  std::span<const std::string> args;
  std::ostream& out;
  std::ostream& err;
};

using Handler = std::function<Result<void>(const Context&)>;

struct Command {
  std::string name;
  std::string use;  // usage words; empty means the name
  std::string summary;
  std::string description;
  std::vector<Option> options;
  std::vector<std::unique_ptr<Command>> children;
  Command* parent = nullptr;
  Handler run;                  // empty: the command only shows its help
  bool hidden = false;          // never listed, suggested or offered
  bool no_positional = false;   // positional words are an error
  bool help_requested = false;  // storage of the automatic --help option

  [[nodiscard]] std::string Path() const;
  [[nodiscard]] std::string UseWords() const { return use.empty() ? name : use; }
  [[nodiscard]] bool HasVisibleChildren() const;
  // The direct child of that exact name (hidden ones included), or null.
  [[nodiscard]] Command* Child(std::string_view child_name) const;
  [[nodiscard]] Option* FindLong(std::string_view long_name);
  [[nodiscard]] Option* FindShort(char short_name);
};

// Appends `child` and returns it.
Command& AddChild(Command& parent, std::unique_ptr<Command> child);

// The first word that does not begin with a dash: options may come before
// the words that name commands.
[[nodiscard]] std::vector<std::string>::iterator FirstWord(std::vector<std::string>& words);

// The command a command line runs: the root's child named by the first word
// that does not begin with a dash, then, when that command has visible
// subcommands, its child named by the next such word, if one does. The words
// that named commands are taken out of `words`. The root when no word names a
// command; null when the first such word names no child of the root (`words`
// is then left as it was). Running and completing both select this way.
[[nodiscard]] Command* SelectCommand(Command& root, std::vector<std::string>& words);

// Bind an option to storage that already holds its default.
void AddText(Command& command, std::string long_name, char short_name, std::string* storage,
             std::string help, bool required = false);
void AddFlag(Command& command, std::string long_name, char short_name, bool* storage,
             std::string help);
void AddUint(Command& command, std::string long_name, char short_name, uint64_t* storage,
             std::string help);

}  // namespace korvane::cli
