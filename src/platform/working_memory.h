#pragma once

#include <cstddef>

namespace korvane::platform {

// A large scratch area for a computation over secret-derived data (scrypt's
// table), taken from the system in whole pages and wiped before it is given
// back. On Linux its pages are committed when it is made, in one system call
// rather than one page fault per page, and advised to be huge pages, which
// the table's random reads also profit from. Empty (data() null) when the
// system refuses the memory.
class WorkingMemory {
 public:
  explicit WorkingMemory(size_t size);
  WorkingMemory(const WorkingMemory&) = delete;
  WorkingMemory& operator=(const WorkingMemory&) = delete;
  ~WorkingMemory();

  // Aligned to at least 64 bytes.
  [[nodiscard]] std::byte* data() const { return data_; }
  [[nodiscard]] size_t size() const { return size_; }

 private:
  std::byte* data_ = nullptr;
  size_t size_ = 0;
  // The whole mapping, which may start before data_ and end after it.
  void* mapping_ = nullptr;
  size_t mapped_ = 0;
};

}  // namespace korvane::platform
