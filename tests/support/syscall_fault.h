#pragma once

// Runs a program under ptrace (Linux x86-64) and interferes with its system
// calls: kills it at the entry of the n-th call, or makes chosen calls fail
// with an error number. Works on static binaries too, since nothing is
// preloaded into the child.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/process_memory.h"

namespace korvane::test {

// One system-call entry as the tracer saw it.
struct SyscallEntry {
  long number = 0;
  std::array<unsigned long long, 6> args{};
};

// Whether a call may change the file system: creating or removing names,
// opening for writing or creation, syncing. Reads, stats and writes to
// already open descriptors are not counted.
[[nodiscard]] bool ChangesFileSystem(const SyscallEntry& call);

// The fsync family: fsync, fdatasync, syncfs, sync, sync_file_range.
[[nodiscard]] const std::set<long>& SyncCalls();

struct SyscallPlan {
  // Kill with SIGKILL at the entry of this call (1 = the first call seen,
  // which is the execve of the program itself); the call does not run.
  // 0 never kills.
  uint64_t kill_at = 0;
  // Calls whose number is in this set fail with `fail_errno` instead of
  // running...
  std::set<long> fail_calls;
  int fail_errno = 0;
  // ...all of them when 0, otherwise only the n-th of them (counting from 1).
  uint64_t fail_only = 0;
  // Keep every entry in TracedRun::calls.
  bool record = false;
  // Called at every entry with the tracee stopped there (its thread id and
  // the call), so that a test can look at the process at a chosen point.
  std::function<void(pid_t, const SyscallEntry&)> on_entry;
  // Copy the program's writable memory into TracedRun::memory when it
  // enters exit_group, after all of its work and before the system takes
  // its memory away.
  bool copy_memory_at_exit = false;
  // The child (and everything it started) is killed when this runs out, and
  // the current test fails.
  std::chrono::milliseconds deadline{60000};
};

struct TracedRun {
  ProcessResult result;             // status 128 + 9 when killed
  uint64_t syscalls = 0;            // entries seen, in every thread and child
  uint64_t matched = 0;             // entries whose number is in fail_calls
  uint64_t failed = 0;              // entries made to fail
  bool killed = false;              // killed at kill_at
  bool timed_out = false;           // killed by the deadline
  std::vector<SyscallEntry> calls;  // with SyscallPlan::record
  // With SyscallPlan::copy_memory_at_exit: the copy, or why there is none.
  std::optional<MemoryImage> memory;
  std::string memory_error = "the program never entered exit_group";
};

// Runs `program` with `args` as RunProcess does (the environment is exactly
// options.env), under the plan.
[[nodiscard]] TracedRun RunTraced(const std::string& program, const std::vector<std::string>& args,
                                  const ProcessOptions& options, const SyscallPlan& plan);

// The environment RunKorvane gives the built binary for `home`; leak checking
// is turned off in sanitizer builds, since it needs ptrace itself.
[[nodiscard]] ProcessOptions KorvaneOptions(const std::string& home);

}  // namespace korvane::test
