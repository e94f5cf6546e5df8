#pragma once

#include <span>
#include <string>
#include <vector>

#include "support/process.h"

namespace korvane::test {

// One run of the program and what it must give: exactly `out` on standard
// output, and either exit status 1 with `error` written to standard error
// before and after the usage block, or, when `error` is empty, exit status 0
// with nothing on standard error.
struct ExpectedRun {
  std::vector<std::string> args;  // after the command words
  std::string out;
  std::string error;
};

// Checks what the run of `args` gave against `expected`.
void ExpectOutcome(const std::vector<std::string>& args, const ProcessResult& run,
                   const ExpectedRun& expected);

// Runs `command` followed by each case's arguments with `home.Run(args)`, and
// checks each outcome.
template <typename Home>
void ExpectRuns(const Home& home, const std::vector<std::string>& command,
                std::span<const ExpectedRun> cases) {
  for (const ExpectedRun& c : cases) {
    std::vector<std::string> args = command;
    args.insert(args.end(), c.args.begin(), c.args.end());
    ExpectOutcome(args, home.Run(args), c);
  }
}

}  // namespace korvane::test
