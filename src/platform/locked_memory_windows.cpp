#include <sodium.h>
#include <windows.h>

#include <new>

#include "platform/locked_memory.h"

namespace korvane::platform {
namespace {

std::size_t PageSize() {
  static const std::size_t size = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwPageSize);
  }();
  return size;
}

}  // namespace

std::span<uint8_t> AllocateLocked(std::size_t at_least) {
  const std::size_t page = PageSize();
  const std::size_t size = (at_least + page - 1) / page * page;
  if (size < at_least || size == 0) throw std::bad_alloc();
  // Pages of their own, so that locking and unlocking concern this secret
  // alone, and releasing them takes them out of the process.
  void* pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (pages == nullptr) throw std::bad_alloc();
  // VirtualLock within the process's minimum working set; beyond it the
  // pages stay pageable, which is all a refusal costs.
  (void)sodium_mlock(pages, size);
  return {static_cast<uint8_t*>(pages), size};
}

void FreeLocked(std::span<uint8_t> pages) noexcept {
  if (pages.empty()) return;
  // Wipes before it unlocks, whether or not the lock had been granted.
  (void)sodium_munlock(pages.data(), pages.size());
  VirtualFree(pages.data(), 0, MEM_RELEASE);
}

}  // namespace korvane::platform
