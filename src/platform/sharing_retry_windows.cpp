#include "platform/sharing_retry.h"

#include <algorithm>
#include <atomic>

namespace korvane::platform {
namespace {

constexpr DWORD kBudget = 1000;  // milliseconds of waiting per operation
constexpr DWORD kFirst = 10;
constexpr DWORD kLongest = 250;

std::atomic<void (*)()> wait_observer{nullptr};

}  // namespace

DWORD RetryWhileShared(const std::function<bool()>& attempt) {
  DWORD waited = 0;
  DWORD next = kFirst;
  for (;;) {
    if (attempt()) return ERROR_SUCCESS;
    const DWORD code = GetLastError();
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION) return code;
    if (waited >= kBudget) return code;
    const DWORD wait = std::min(next, kBudget - waited);
    if (void (*observer)() = wait_observer.load()) observer();
    ::Sleep(wait);
    waited += wait;
    next = std::min(next * 2, kLongest);
  }
}

void SetSharingWaitObserver(void (*observer)()) { wait_observer.store(observer); }

}  // namespace korvane::platform
