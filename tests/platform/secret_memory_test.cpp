// Where a secret's bytes live (Linux): in pages locked against swapping and
// left out of core dumps, and in one place only, however often the secret
// has grown.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/secret.h"
#include "support/process_memory.h"

namespace korvane::platform {
namespace {

// The VmFlags of the mapping of this process that holds `address`, empty when
// none does.
std::string MappingFlags(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line.substr(8);
    }
  }
  return "";
}

TEST(SecretMemory, PagesAreLockedAndLeftOutOfCoreDumps) {
  const Secret secret("the pages of a password");
  const std::string flags = MappingFlags(secret.data());
  ASSERT_FALSE(flags.empty());
  EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
  rlimit limit{};
  getrlimit(RLIMIT_MEMLOCK, &limit);
  // A lock beyond RLIMIT_MEMLOCK is refused (and that is no error); root
  // locks without a limit.
  if (geteuid() == 0 || limit.rlim_cur >= (rlim_t{1} << 20)) {
    EXPECT_NE(flags.find(" lo"), std::string::npos) << flags;
  }
}

TEST(SecretMemory, GrowingLeavesNoCopyBehind) {
  // The text searched for lives in a read-only mapping, which the search
  // does not read; the secret is built byte by byte from it and moves to
  // larger pages three times on the way.
  constexpr size_t kSize = 20000;
  void* pages = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  auto* text = static_cast<char*>(pages);
  uint32_t state = 2463534242u;
  for (size_t i = 0; i < kSize; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    text[i] = static_cast<char>('!' + state % 90);
  }
  ASSERT_EQ(mprotect(pages, kSize, PROT_READ), 0);
  const std::string_view expected(text, kSize);

  Secret secret;
  for (size_t i = 0; i < kSize; ++i) secret.Append(expected.substr(i, 1));
  ASSERT_EQ(secret.view(), expected);
  std::string why;
  const auto image = test::CopyWritableMemory(getpid(), why);
  ASSERT_TRUE(image) << why;
  // The live secret itself, and nothing else.
  EXPECT_EQ(test::FindCopies(*image, expected), (test::SecretCopies{1, 0}));
  munmap(pages, kSize);
}

}  // namespace
}  // namespace korvane::platform
