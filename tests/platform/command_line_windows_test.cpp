// The command line on Windows: hiding a word overwrites it in the buffer
// that GetCommandLineW returns, the process's own command line that other
// programs read. This test process's last argument stands in for a secret;
// started with one that needs quotes and escapes (a space, a quote, a
// backslash before a quote, a character beyond ASCII), it checks those too.
#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/windows_text.h"

namespace korvane::platform {
namespace {

// The process's command line as the system splits it.
std::vector<std::wstring> SystemWords() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> out(words, words + count);
  LocalFree(words);
  return out;
}

TEST(CommandLineWindows, HiddenWordLeavesTheProcessCommandLine) {
  CommandLine line(__argc, __argv);
  const auto words = line.words();
  if (words.empty()) GTEST_SKIP() << "started without arguments";
  const std::string_view word = words.back();
  const std::wstring wide = Utf8ToWide(word);
  const std::vector<std::wstring> before = SystemWords();
  ASSERT_EQ(before.back(), wide);

  line.Hide(word);
  EXPECT_EQ(word, std::string(word.size(), 'x'));
  // Each character of the word is an x where it was; only backslashes that
  // escaped a quote can be left between them.
  const std::vector<std::wstring> after = SystemWords();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.back().find_first_not_of(L"x\\"), std::wstring::npos);
  EXPECT_GE(std::count(after.back().begin(), after.back().end(), L'x'),
            static_cast<std::ptrdiff_t>(wide.size() - std::count(wide.begin(), wide.end(), L'\\')));
  for (size_t i = 0; i + 1 < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
}

}  // namespace
}  // namespace korvane::platform
