// Where a secret's bytes live (Linux): in pages locked against swapping and
// left out of core dumps, and in one place only, however often the secret
// has grown; and what a finished call leaves on the stack, which WipeStack
// clears.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/secret.h"
#include "platform/stack_wipe.h"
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

// A text in a read-only mapping of its own, which the search does not read,
// so that the only copies found are the ones a test makes.
class ReadOnlyText {
 public:
  ReadOnlyText(size_t size, uint32_t seed) : size_(size) {
    pages_ = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    auto* text = static_cast<char*>(pages_);
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      text[i] = static_cast<char>('!' + state % 90);
    }
    mprotect(pages_, size, PROT_READ);
  }
  ~ReadOnlyText() { munmap(pages_, size_); }
  ReadOnlyText(const ReadOnlyText&) = delete;
  ReadOnlyText& operator=(const ReadOnlyText&) = delete;
  [[nodiscard]] std::string_view view() const { return {static_cast<char*>(pages_), size_}; }

 private:
  void* pages_;
  size_t size_;
};

// Leaves `text` in a frame deeper than the calls after it reach.
[[gnu::noinline]] void LeaveOnTheStack(std::string_view text) {
  [[maybe_unused]] volatile char frame[48 << 10];
  for (size_t i = 0; i < text.size(); ++i) frame[i] = text[i];
}

// Copies of `text` on the stack of a child that leaves it there and then,
// with `wipe`, calls WipeStack. The child is searched by this process, so
// the search leaves nothing of its own on the stack searched.
test::SecretCopies LeftOnTheStackOfAChild(std::string_view text, bool wipe) {
  const pid_t child = fork();
  if (child == 0) {
    LeaveOnTheStack(text);
    if (wipe) WipeStack();
    kill(getpid(), SIGSTOP);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, WUNTRACED);
  std::string why;
  auto image = test::CopyWritableMemory(child, why);
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  EXPECT_TRUE(image) << why;
  if (!image) return {};
  std::erase_if(image->regions, [](const test::MemoryRegion& r) { return r.name != "[stack]"; });
  return test::FindCopies(*image, text);
}

TEST(StackWipe, ClearsWhatFinishedCallsLeft) {
  // A text of its own for each child: the search for the first leaves
  // pieces of its text on this process's stack, which the second child
  // inherits.
  const ReadOnlyText kept(64, 2463534242u), wiped(64, 88172645u);
  ASSERT_EQ(LeftOnTheStackOfAChild(kept.view(), false).outside, 1)
      << "nothing left to clear: the test proves nothing";
  EXPECT_EQ(LeftOnTheStackOfAChild(wiped.view(), true).outside, 0);
}

TEST(SecretMemory, PagesAreLockedAndLeftOutOfCoreDumps) {
  const Secret secret("the pages of a password");
  const std::string flags = MappingFlags(secret.data());
  ASSERT_FALSE(flags.empty());
  EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
  rlimit limit{};
  getrlimit(RLIMIT_MEMLOCK, &limit);
  // A lock beyond RLIMIT_MEMLOCK is refused (and that is no error); root
  // locks without a limit. AddressSanitizer makes mlock a call that does
  // nothing.
  if (!KORVANE_SANITIZED && (geteuid() == 0 || limit.rlim_cur >= (rlim_t{1} << 20))) {
    EXPECT_NE(flags.find(" lo"), std::string::npos) << flags;
  }
}

TEST(SecretMemory, GrowingLeavesNoCopyBehind) {
  // Built byte by byte, the secret moves to larger pages three times.
  const ReadOnlyText text(20000, 88172645u);
  const std::string_view expected = text.view();

  Secret secret;
  for (size_t i = 0; i < expected.size(); ++i) secret.Append(expected.substr(i, 1));
  ASSERT_EQ(secret.view(), expected);
  std::string why;
  const auto image = test::CopyWritableMemory(getpid(), why);
  ASSERT_TRUE(image) << why;
  // The live secret itself, and nothing else.
  EXPECT_EQ(test::FindCopies(*image, expected), (test::SecretCopies{1, 0}));
}

}  // namespace
}  // namespace korvane::platform
