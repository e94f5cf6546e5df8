#include <sodium.h>
#include <windows.h>

#include "platform/working_memory.h"

namespace korvane::platform {

WorkingMemory::WorkingMemory(size_t size) {
  if (size == 0) return;
  void* mapping = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (mapping == nullptr) return;
  data_ = static_cast<std::byte*>(mapping);
  size_ = size;
  mapping_ = mapping;
  mapped_ = size;
}

WorkingMemory::~WorkingMemory() {
  if (mapping_ == nullptr) return;
  sodium_memzero(data_, size_);
  VirtualFree(mapping_, 0, MEM_RELEASE);
}

}  // namespace korvane::platform
