#include <sodium.h>
#include <sys/mman.h>

#include <cstdint>

#include "platform/working_memory.h"

namespace korvane::platform {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

WorkingMemory::WorkingMemory(size_t size) {
  if (size == 0) return;
  // A mapping larger by one huge page holds a huge-page-aligned run of the
  // size asked for; the spare bytes around it are never touched.
  const bool huge = size >= kHugePage;
  const size_t mapped = huge ? size + kHugePage : size;
  if (mapped < size) return;
  void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return;
  auto start = reinterpret_cast<uintptr_t>(mapping);
  if (huge) start = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  data_ = reinterpret_cast<std::byte*>(start);
  size_ = size;
  mapping_ = mapping;
  mapped_ = mapped;
  // Both are only advice: without transparent huge pages the memory comes in
  // small pages, and a kernel older than 5.14 faults the pages in one by one
  // as they are first written.
#ifdef MADV_HUGEPAGE
  if (huge) madvise(data_, size_, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  madvise(data_, size_, MADV_POPULATE_WRITE);
#endif
}

WorkingMemory::~WorkingMemory() {
  if (mapping_ == nullptr) return;
  sodium_memzero(data_, size_);
  munmap(mapping_, mapped_);
}

}  // namespace korvane::platform
