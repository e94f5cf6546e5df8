#include "support/syscall_fault.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace korvane::test {
namespace {

using namespace std::chrono_literals;

ProcessOptions PlainOptions() {
  ProcessOptions options;
  options.env["PATH"] = "/usr/bin:/bin";
  return options;
}

TEST(RunTraced, CountsCallsFromTheProgramsOwnExecve) {
  SyscallPlan plan;
  plan.record = true;
  const TracedRun run = RunTraced("/bin/true", {}, PlainOptions(), plan);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_FALSE(run.killed);
  ASSERT_GT(run.syscalls, 1u);
  ASSERT_EQ(run.calls.size(), run.syscalls);
  EXPECT_EQ(run.calls.front().number, SYS_execve);
  EXPECT_EQ(run.calls.back().number, SYS_exit_group);
  // Loading libraries opens files for reading only.
  EXPECT_TRUE(std::none_of(run.calls.begin(), run.calls.end(), ChangesFileSystem));
}

// open takes its flags second, openat third (after the directory).
TEST(ChangesFileSystem, ReadsOpenFlagsFromTheRightRegister) {
  const auto call = [](long number, unsigned long long a0, unsigned long long a1,
                       unsigned long long a2) {
    return SyscallEntry{number, {a0, a1, a2, 0, 0, 0}};
  };
  const unsigned long long at = static_cast<unsigned long long>(AT_FDCWD);
  struct Case {
    SyscallEntry entry;
    bool changes;
  };
  const Case cases[] = {
      {call(SYS_openat, at, 0, O_RDONLY | O_CLOEXEC), false},
      {call(SYS_openat, at, O_WRONLY, O_RDONLY), false},
      {call(SYS_openat, at, 0, O_WRONLY | O_CREAT | O_EXCL), true},
      {call(SYS_openat, at, 0, O_RDWR), true},
      {call(SYS_openat, at, 0, O_RDONLY | O_TRUNC), true},
      {call(SYS_open, 0, O_RDONLY | O_DIRECTORY, 0), false},
      {call(SYS_open, 0, O_CREAT | O_WRONLY, O_RDONLY), true},
      {call(SYS_read, 3, 0, 100), false},
      {call(SYS_write, 3, 0, 100), false},
      {call(SYS_newfstatat, at, 0, 0), false},
      {call(SYS_mkdirat, at, 0, 0700), true},
      {call(SYS_linkat, at, 0, at), true},
      {call(SYS_renameat2, at, 0, at), true},
      {call(SYS_unlinkat, at, 0, 0), true},
      {call(SYS_fsync, 3, 0, 0), true},
      {call(SYS_fdatasync, 3, 0, 0), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChangesFileSystem(c.entry), c.changes)
        << "call " << c.entry.number << " with " << c.entry.args[1] << ", " << c.entry.args[2];
  }
}

TEST(RunTraced, KillsAtTheEntryOfTheChosenCall) {
  SyscallPlan plan;
  plan.kill_at = 1;  // execve: sleep never starts
  const TracedRun run = RunTraced("/bin/sleep", {"30"}, PlainOptions(), plan);
  EXPECT_TRUE(run.killed);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.result.status, 128 + 9);
  EXPECT_EQ(run.syscalls, 1u);

  // Killing at the last call (exit_group) still kills; one past it lets the
  // program finish.
  const TracedRun count = RunTraced("/bin/true", {}, PlainOptions(), {});
  plan.kill_at = count.syscalls;
  const TracedRun last = RunTraced("/bin/true", {}, PlainOptions(), plan);
  EXPECT_TRUE(last.killed);
  EXPECT_EQ(last.result.status, 128 + 9);
  plan.kill_at = count.syscalls + 1;
  const TracedRun past = RunTraced("/bin/true", {}, PlainOptions(), plan);
  EXPECT_FALSE(past.killed);
  EXPECT_EQ(past.result.status, 0);
}

TEST(RunTraced, KilledCallDoesNotRun) {
  TempDir dir;
  ProcessOptions options = PlainOptions();
  options.cwd = dir.path();
  SyscallPlan plan;
  plan.record = true;
  const TracedRun count = RunTraced("/bin/mkdir", {"made"}, options, plan);
  ASSERT_EQ(count.result.status, 0);
  const auto mkdir = std::find_if(count.calls.begin(), count.calls.end(), [](const auto& c) {
    return c.number == SYS_mkdir || c.number == SYS_mkdirat;
  });
  ASSERT_NE(mkdir, count.calls.end());
  // Nothing before it (loading, locale files opened for reading) changes the
  // file system.
  EXPECT_EQ(std::find_if(count.calls.begin(), count.calls.end(), ChangesFileSystem), mkdir);
  ASSERT_EQ(rmdir((dir.path() + "/made").c_str()), 0);

  plan = {};
  plan.kill_at = static_cast<uint64_t>(mkdir - count.calls.begin()) + 1;
  const TracedRun run = RunTraced("/bin/mkdir", {"made"}, options, plan);
  EXPECT_TRUE(run.killed);
  EXPECT_NE(access((dir.path() + "/made").c_str(), F_OK), 0) << "the killed mkdir ran";
}

TEST(RunTraced, FailsChosenCallsWithTheGivenError) {
  TempDir dir;
  const std::string file = dir.path() + "/f";
  WriteFile(file, "x");
  struct Case {
    int error;
    uint64_t only;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0, ""},  // nothing fails: the plan fails no call
      {EIO, 0, 1, "Input/output error"},
      {ENOSPC, 0, 1, "No space left on device"},
      {EIO, 1, 1, "Input/output error"},
      {EIO, 2, 0, ""},  // sync makes one call only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "errno " << c.error << " only " << c.only);
    SyscallPlan plan;
    if (c.error != 0) plan.fail_calls = SyncCalls();
    plan.fail_errno = c.error;
    plan.fail_only = c.only;
    const TracedRun run = RunTraced("/bin/sync", {"--data", file}, PlainOptions(), plan);
    EXPECT_EQ(run.result.status, c.status) << run.result.err;
    EXPECT_NE(run.result.err.find(c.text), std::string::npos) << run.result.err;
    if (c.error != 0) {
      EXPECT_EQ(run.matched, 1u);
      EXPECT_EQ(run.failed, c.status == 0 ? 0u : 1u);
    }
  }
}

// Children of the program are traced too, and their calls counted.
TEST(RunTraced, FollowsChildProcessesAndCollectsStreams) {
  const TracedRun one = RunTraced("/bin/true", {}, PlainOptions(), {});
  SyscallPlan plan;
  plan.record = true;
  ProcessOptions options = PlainOptions();
  options.input = "from stdin\n";
  const TracedRun run = RunTraced(
      "/bin/sh", {"-c", "/bin/cat; /bin/true; /bin/true; echo to-err >&2"}, options, plan);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.out, "from stdin\n");
  EXPECT_EQ(run.result.err, "to-err\n");
  EXPECT_EQ(std::count_if(run.calls.begin(), run.calls.end(),
                          [](const auto& c) { return c.number == SYS_execve; }),
            4);
  EXPECT_GT(run.syscalls, 2 * one.syscalls);

  // Failing every write of the children: cat cannot copy its input.
  SyscallPlan fail_writes;
  fail_writes.fail_calls = {SYS_write};
  fail_writes.fail_errno = ENOSPC;
  const TracedRun failed = RunTraced("/bin/sh", {"-c", "/bin/cat"}, options, fail_writes);
  EXPECT_NE(failed.result.status, 0);
  EXPECT_EQ(failed.result.out, "");
}

TEST(RunTraced, DeadlineKillsAHangingProgramAndFailsTheTest) {
  SyscallPlan plan;
  plan.deadline = 300ms;
  TracedRun run;
  EXPECT_NONFATAL_FAILURE(run = RunTraced("/bin/sleep", {"60"}, PlainOptions(), plan),
                          "did not finish within 300 ms");
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.result.status, 128 + 9);
}

}  // namespace
}  // namespace korvane::test
