#ifndef _WIN32
#include <cstring>
#include <functional>

#include "platform/command_line.h"

namespace korvane::platform {

// Nothing beyond argv itself: the kernel shows the argument area, which
// holds argv's strings, so overwriting them is all that hiding takes.
struct CommandLine::Native {};

CommandLine::CommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) words_.emplace_back(argv[i]);
}

CommandLine::~CommandLine() = default;

void CommandLine::Hide(std::string_view part) {
  const std::less_equal<const char*> at_most;
  for (const std::string_view word : words_) {
    if (at_most(word.data(), part.data()) &&
        at_most(part.data() + part.size(), word.data() + word.size())) {
      // The bytes are argv's, which the program may write to.
      std::memset(const_cast<char*>(part.data()), 'x', part.size());
      return;
    }
  }
}

}  // namespace korvane::platform
#endif
