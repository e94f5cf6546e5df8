// The command line on POSIX: the words are argv's own strings, and hiding a
// piece of one overwrites exactly those bytes of argv, which is what
// /proc/PID/cmdline and ps show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace korvane::platform {
namespace {

TEST(CommandLine, HidingOverwritesThePieceInArgv) {
  std::vector<std::string> strings = {"korvane", "import", "--password=hunter2",
                                      "-p",      "pw",     "tail"};
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  CommandLine line(static_cast<int>(strings.size()), argv.data());
  const auto words = line.words();
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[0], "import");
  EXPECT_EQ(words[0].data(), argv[1]) << "not argv's own string";

  line.Hide(words[1].substr(11));
  line.Hide(words[3]);
  EXPECT_EQ(strings[2], "--password=xxxxxxx");
  EXPECT_EQ(strings[4], "xx");
  EXPECT_EQ(strings[1], "import");
  EXPECT_EQ(strings[5], "tail");

  // Text outside the words is never written to.
  std::string elsewhere = "hunter2";
  line.Hide(elsewhere);
  EXPECT_EQ(elsewhere, "hunter2");
}

}  // namespace
}  // namespace korvane::platform
