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
#include "platform/secret.h"

// A small command-line framework: a tree of commands, each with its own
// options bound to caller-owned storage, and the parsing, help and error
// behaviour that users of the program see.
namespace korvane::cli {

// kSecret is text kept in a platform::Secret; help and completion treat it
// as kText.
enum class OptionKind { kText, kSecret, kFlag, kUint };

// The piece of a secret option's value that is secret (for a URL, the
// password in it), as a piece of `value` itself; the parser hands it to the
// run to be hidden where the system shows the command line.
using SecretPart = std::string_view (*)(std::string_view value);

struct Option {
  std::string long_name;
  char short_name = 0;  // 0: no one-letter form
  OptionKind kind = OptionKind::kText;
  std::string help;
  bool required = false;
  // Exactly one of these points at the option's storage, per `kind`.
  std::string* text = nullptr;
  platform::Secret* secret = nullptr;
  bool* flag = nullptr;
  uint64_t* uint = nullptr;
  // The storage's value when the option was bound, in its plain text form.
  std::string default_text;
  // Set when the option appeared on the command line.
  bool given = false;
  // kSecret: what of a value is secret; null for all of it.
  SecretPart secret_part = nullptr;
  // kSecret: the secret pieces of the argument words the parser took values
  // from, every occurrence of the option (not only the last, which wins).
  std::vector<std::string_view> secret_sources;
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
[[nodiscard]] std::vector<std::string_view>::iterator FirstWord(
    std::vector<std::string_view>& words);

// The command a command line runs: the root's child named by the first word
// that does not begin with a dash, then, when that command has visible
// subcommands, its child named by the next such word, if one does. The words
// that named commands are taken out of `words`. The root when no word names a
// command; null when the first such word names no child of the root (`words`
// is then left as it was). Running and completing both select this way.
[[nodiscard]] Command* SelectCommand(Command& root, std::vector<std::string_view>& words);

// Bind an option to storage that already holds its default.
void AddText(Command& command, std::string long_name, char short_name, std::string* storage,
             std::string help, bool required = false);
// A text option whose value is a secret (a password, a key): the value goes
// into `storage` and nowhere else, and the argument it came from is reported
// for hiding (see Execute). `part` picks the secret piece of a value that is
// only partly secret. `default_value` is shown in help like a text option's,
// so it must hold nothing secret; it is put into `storage` only when the
// command runs without the option, so that a run that needs no secret (help,
// a usage error) locks no memory for one.
void AddSecret(Command& command, std::string long_name, char short_name, platform::Secret* storage,
               std::string help, SecretPart part = nullptr, bool required = false,
               std::string default_value = {});
void AddFlag(Command& command, std::string long_name, char short_name, bool* storage,
             std::string help);
void AddUint(Command& command, std::string long_name, char short_name, uint64_t* storage,
             std::string help);

}  // namespace korvane::cli
