// Working memory is wiped before it goes back to the system: this program
// replaces munmap with one that looks at the bytes being unmapped first.
#include "platform/working_memory.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The range under watch, and what the last munmap covering it found.
std::byte* watched = nullptr;
size_t watched_size = 0;
int unmaps_seen = 0;
bool zero_when_unmapped = false;

}  // namespace

extern "C" int munmap(void* addr, size_t len) noexcept {
  const auto* begin = static_cast<std::byte*>(addr);
  if (watched != nullptr && begin <= watched && watched + watched_size <= begin + len) {
    ++unmaps_seen;
    zero_when_unmapped =
        std::all_of(watched, watched + watched_size, [](std::byte b) { return b == std::byte{0}; });
  }
  return static_cast<int>(syscall(SYS_munmap, addr, len));
}

namespace korvane::platform {
namespace {

TEST(WorkingMemory, IsWipedBeforeItIsUnmapped) {
  // Below and above the size from which huge pages are asked for.
  for (const size_t size : {size_t{4096} + 128, (size_t{3} << 20) + 128}) {
    SCOPED_TRACE(size);
    unmaps_seen = 0;
    {
      WorkingMemory memory(size);
      ASSERT_NE(memory.data(), nullptr);
      EXPECT_EQ(memory.size(), size);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.data()) % 64, 0u);
      std::memset(memory.data(), 0xa5, size);
      watched = memory.data();
      watched_size = size;
    }
    watched = nullptr;
    EXPECT_EQ(unmaps_seen, 1);
    EXPECT_TRUE(zero_when_unmapped);
  }
}

TEST(WorkingMemory, EmptyWhenNothingIsAskedForOrTooMuch) {
  EXPECT_EQ(WorkingMemory(0).data(), nullptr);
  // More than any address space holds.
  const WorkingMemory huge(SIZE_MAX - 4096);
  EXPECT_EQ(huge.data(), nullptr);
  EXPECT_EQ(huge.size(), 0u);
}

}  // namespace
}  // namespace korvane::platform
