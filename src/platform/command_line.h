#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace korvane::platform {

// The program's own command line: its arguments for the parser, and the
// overwriting of the pieces of them that carried secrets, wherever the system
// keeps the text that other users' tools show (ps and /proc/PID/cmdline on
// Linux, the process's command line on Windows). A secret typed on the
// command line is visible there until the program has read it; after Hide it
// shows as x characters.
class CommandLine {
 public:
  // The arguments after the program's name, as UTF-8. On POSIX they are
  // argv's own strings. On Windows they come from the process's UTF-16
  // command line: the runtime's argv holds them in the ANSI code page, where
  // a character outside it (in a password, a wallet name) would be lost or
  // changed; the UTF-8 text is kept in memory that is wiped when this object
  // goes.
  CommandLine(int argc, char** argv);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  [[nodiscard]] std::span<const std::string_view> words() const { return words_; }

  // Overwrites `part`, a piece of one of words() (ignored otherwise), with
  // 'x' characters, one per byte; where the system keeps the command line
  // (POSIX: the same bytes; Windows: the buffer GetCommandLineW returns) the
  // same characters become 'x' as well, one per UTF-16 unit there.
  void Hide(std::string_view part);

 private:
  struct Native;
  std::unique_ptr<Native> native_;
  std::vector<std::string_view> words_;
};

}  // namespace korvane::platform
