#pragma once

// A copy of what a stopped process holds in its writable memory, and the
// search of it for pieces of known secrets: what an attacker with a memory
// dump of the process would find.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::test {

struct MemoryRegion {
  uint64_t start = 0;
  std::string bytes;
  std::string name;  // the mapping's path, "[heap]", "[stack]", or empty
};

struct MemoryImage {
  // Every readable and writable mapping (the stack, and with it the
  // argument area, included).
  std::vector<MemoryRegion> regions;
  // Where the kernel keeps the process's argument strings, the text that
  // /proc/PID/cmdline and ps show.
  uint64_t arg_start = 0;
  uint64_t arg_end = 0;
};

// Copies the writable memory of `pid`, which must be stopped (a tracee in a
// ptrace stop). Nothing when the memory cannot be read, with the reason in
// `why`: a process that made itself non-dumpable can be read only with
// CAP_SYS_PTRACE, even by its tracer.
[[nodiscard]] std::optional<MemoryImage> CopyWritableMemory(pid_t pid, std::string& why);

// Copies of `secret` found in `image`, counted apart for the argument area
// and for everything else. A copy is found from any 12 consecutive bytes of
// it that are still intact (all of it for a shorter secret), so a freed
// block whose first bytes the allocator has reused for its own bookkeeping
// still counts; pieces of one copy count once.
struct SecretCopies {
  int outside = 0;
  int in_arguments = 0;
  friend bool operator==(const SecretCopies&, const SecretCopies&) = default;
};
[[nodiscard]] SecretCopies FindCopies(const MemoryImage& image, std::string_view secret);

// Where those copies are, one line each: the mapping's name, the address and
// the 64 bytes from there (non-printable ones as '.'), for failure messages.
[[nodiscard]] std::string DescribeCopies(const MemoryImage& image, std::string_view secret);

}  // namespace korvane::test
