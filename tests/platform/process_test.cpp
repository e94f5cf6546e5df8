#include "platform/process.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/process.h"

namespace korvane::test {
namespace {

// Runs `body` in a forked child with standard error sent to a pipe; returns
// what the child wrote there and its exit status (128 + signal if killed).
template <typename Body>
ProcessResult InChild(Body body) {
  Pipe err;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err.write, 2);
    body();
    _exit(0);
  }
  err.CloseWrite();
  ProcessResult r;
  r.err = ReadToEnd(err.read);
  r.status = WaitProcess(pid);
  return r;
}

TEST(KeepMemoryPrivate, NoCoreAndNotDumpable) {
  const ProcessResult r = InChild([] {
    platform::KeepMemoryPrivate();
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    const bool dumpable = prctl(PR_GET_DUMPABLE) != 0;
    _exit(dumpable ? 2 : core.rlim_cur != 0 || core.rlim_max != 0 ? 3 : 0);
  });
  EXPECT_EQ(r.status, 0) << "2: still dumpable, 3: core files allowed";
}

// An exception nobody catches, here in a background thread, ends the process
// with one line and status 1 instead of an abort.
TEST(ExitCleanlyOnUncaughtException, OneLineAndStatusOne) {
  struct Case {
    const char* what;
    void (*thrower)();
    std::string err;
  };
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, "Error: out of memory\n"},
      {"a standard exception", [] { throw std::runtime_error("disk on fire"); },
       "Error: disk on fire\n"},
      {"anything else", [] { throw 7; }, "Error: internal error\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = InChild([&c] {
      platform::ExitCleanlyOnUncaughtException();
      std::thread(c.thrower).join();
    });
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

}  // namespace
}  // namespace korvane::test
