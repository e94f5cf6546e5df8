#ifndef _WIN32
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "platform/locked_memory.h"

namespace korvane::platform {
namespace {

std::size_t PageSize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

std::span<uint8_t> AllocateLocked(std::size_t at_least) {
  const std::size_t page = PageSize();
  const std::size_t size = (at_least + page - 1) / page * page;
  if (size < at_least || size == 0) throw std::bad_alloc();
  // A mapping of its own: no other data shares its pages, so locking and
  // unlocking them concerns this secret alone, and unmapping takes the pages
  // out of the process altogether.
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  // Also marks the pages as not to be dumped (MADV_DONTDUMP). A refusal
  // (RLIMIT_MEMLOCK reached) leaves them swappable, which is all it costs.
  (void)sodium_mlock(pages, size);
  return {static_cast<uint8_t*>(pages), size};
}

void FreeLocked(std::span<uint8_t> pages) noexcept {
  if (pages.empty()) return;
  // Wipes before it unlocks, whether or not the lock had been granted.
  (void)sodium_munlock(pages.data(), pages.size());
  munmap(pages.data(), pages.size());
}

}  // namespace korvane::platform
#endif
