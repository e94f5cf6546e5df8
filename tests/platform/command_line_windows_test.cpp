// The command line on Windows: hiding a word overwrites it in the buffer
// that GetCommandLineW returns, the process's own command line that other
// programs read. This test process's last argument stands in for a secret.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/command_line.h"
#include "platform/windows_text.h"

namespace korvane::platform {
namespace {

TEST(CommandLineWindows, HiddenWordLeavesTheProcessCommandLine) {
  CommandLine line(__argc, __argv);
  const auto words = line.words();
  if (words.empty()) GTEST_SKIP() << "started without arguments";
  const std::string_view word = words.back();
  const std::wstring wide = Utf8ToWide(word);
  const std::wstring before = GetCommandLineW();
  ASSERT_NE(before.find(wide), std::wstring::npos);

  line.Hide(word);
  const std::wstring after = GetCommandLineW();
  EXPECT_EQ(after.find(wide), std::wstring::npos);
  EXPECT_NE(after.find(std::wstring(wide.size(), L'x')), std::wstring::npos);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(word, std::string(word.size(), 'x'));
}

}  // namespace
}  // namespace korvane::platform
