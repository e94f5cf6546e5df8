#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/process.h"

namespace korvane::platform {

void KeepMemoryPrivate() {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
#ifdef __linux__
  // Besides suppressing core dumps, a non-dumpable process's /proc entries
  // belong to root and ptrace by the same user is refused.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void ReportBrokenPipesAsErrors() { signal(SIGPIPE, SIG_IGN); }

}  // namespace korvane::platform
#endif
