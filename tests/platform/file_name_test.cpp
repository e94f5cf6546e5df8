// What a Windows file name can be, checked on every system (the rules are
// text), and where the check applies: on Windows only.
#include "platform/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::platform {
namespace {

constexpr const char* kReserved = "reserved device name on Windows";

TEST(FileName, WindowsFaults) {
  const std::string emoji = "\xF0\x9F\x94\x91";  // U+1F511, two UTF-16 units
  std::string emoji_125, emoji_126;
  for (int i = 0; i < 125; ++i) emoji_125 += emoji;
  emoji_126 = emoji_125 + emoji;
  struct Case {
    std::string name, fault;
  } cases[] = {
      // Device names, whatever follows the first dot, spaces before it, and
      // the letter case.
      {"CON.json", kReserved},
      {"con.json", kReserved},
      {"Nul.json", kReserved},
      {"AUX.backup.json", kReserved},
      {"PRN .json", kReserved},
      {"prn   .json", kReserved},
      {"CON..json", kReserved},
      {"COM1.json", kReserved},
      {"com9.json", kReserved},
      {"LPT1.json", kReserved},
      {"lpt9.json", kReserved},
      {"COM\xC2\xB9.json", kReserved},  // COM¹
      {"LPT\xC2\xB2.json", kReserved},  // LPT²
      {"com\xC2\xB3.json", kReserved},  // com³
      {"CONIN$.json", kReserved},
      {"conout$.json", kReserved},
      {"NUL", kReserved},
      // Names that only look like them are ordinary.
      {"COM0.json", ""},
      {"LPT10.json", ""},
      {"COM\xC2\xB4.json", ""},      // an acute accent, not a digit
      {"COM\xE2\x81\xB4.json", ""},  // superscript four: not read as a digit
      {"CONSOLE.json", ""},
      {" CON.json", ""},
      {"xCON.json", ""},
      {"my-CON.json", ""},
      {"CLOCK$.json", ""},
      {"con-1.json", ""},
      // Characters no Windows file name holds; the first one is named.
      {"a<b.json", "character '<' not allowed in a file name on Windows"},
      {"a>b.json", "character '>' not allowed in a file name on Windows"},
      {"a:b.json", "character ':' not allowed in a file name on Windows"},
      {"a\"b.json", "character '\"' not allowed in a file name on Windows"},
      {"a|b.json", "character '|' not allowed in a file name on Windows"},
      {"a?b.json", "character '?' not allowed in a file name on Windows"},
      {"a*b.json", "character '*' not allowed in a file name on Windows"},
      {"a/b.json", "character '/' not allowed in a file name on Windows"},
      {"a\\b.json", "character '\\\\' not allowed in a file name on Windows"},
      {"a\tb.json", "character '\\t' not allowed in a file name on Windows"},
      {"a\001b.json", "character '\\x01' not allowed in a file name on Windows"},
      {"a\037b.json", "character '\\x1f' not allowed in a file name on Windows"},
      {std::string("a\0b.json", 8), "character '\\x00' not allowed in a file name on Windows"},
      {"?:.json", "character '?' not allowed in a file name on Windows"},
      // Printable and non-ASCII characters are fine, DEL and bad UTF-8 too.
      {"w\xC3\xA4llet #1 (main) [x] {y} 'z' & ~!@$%^+=,;.json", ""},
      {"a\177b.json", ""},
      {"a\377b.json", ""},
      {".json", ""},
      // Windows drops a trailing dot or space: the file would get another name.
      {"w.", "trailing dot or space, which Windows drops from a file name"},
      {"w ", "trailing dot or space, which Windows drops from a file name"},
      // The component limit counts UTF-16 code units, not bytes or characters.
      {std::string(250, 'x') + ".json", ""},
      {std::string(251, 'x') + ".json", "file name longer than 255 UTF-16 code units on Windows"},
      {emoji_125 + ".json", ""},
      {emoji_126 + ".json", "file name longer than 255 UTF-16 code units on Windows"},
      {std::string(250, '\xE4') + ".json", ""},  // bytes that are not UTF-8: one unit each
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsFileNameFault(c.name), c.fault) << c.name;
  }
}

TEST(FileName, CheckedOnWindowsOnly) {
  for (const std::string& name :
       {std::string("CON.json"), std::string("a:b.json"), std::string(300, 'x')}) {
    const Result<void> checked = CheckFileName(name);
#ifdef _WIN32
    ASSERT_FALSE(checked.has_value()) << name;
    EXPECT_EQ(checked.error().message, name + ": " + WindowsFileNameFault(name));
#else
    // The file system gives its own reason, if it has one.
    EXPECT_TRUE(checked.has_value()) << checked.error().message;
#endif
  }
  EXPECT_TRUE(CheckFileName("w.json").has_value());
}

}  // namespace
}  // namespace korvane::platform
