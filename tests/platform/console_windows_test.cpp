// The standard streams on a Windows console: reports reach the console's
// cells as the UTF-16 of their UTF-8, whatever the console's code page, and
// a typed line comes back as UTF-8. The console is a real one of this
// process, read back through the console API.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace korvane::platform {
namespace {

// The rows a report should leave on a screen, each without the blanks the
// console pads it with.
constexpr std::string_view kReport = "📁 Wallets\n⚠️  Keep it secret\n🗑️  ü é 中\n";
const std::vector<std::u16string> kRows = {u"📁 Wallets", u"⚠️  Keep it secret",
                                           u"🗑️  ü é 中"};

class ConsoleWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The console this program was started in (under Wine, a terminal).
    ASSERT_NE(GetStdHandle(STD_OUTPUT_HANDLE), nullptr);
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
        << "not started in a console: " << GetLastError();
    // A code page in which the report's characters have no bytes at all.
    SetConsoleOutputCP(437);
  }
};

std::u16string Row(HANDLE screen, SHORT y, SHORT width) {
  std::u16string row(static_cast<size_t>(width), u' ');
  DWORD got = 0;
  ReadConsoleOutputCharacterW(screen, reinterpret_cast<wchar_t*>(row.data()),
                              static_cast<DWORD>(width), COORD{0, y}, &got);
  row.resize(got);
  while (!row.empty() && row.back() == u' ') row.pop_back();
  return row;
}

TEST_F(ConsoleWindows, ReportsReachTheCellsAsUtf16) {
  const HANDLE screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE) << GetLastError();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(screen), _O_WRONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  {
    FdStreamBuf buf(fd);
    std::ostream out(&buf);
    // A byte at a time: every character is cut between two writes.
    for (char byte : kReport) out.put(byte);
    out.flush();
    EXPECT_FALSE(buf.error()) << buf.error().message();
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  std::vector<std::u16string> rows;
  for (SHORT y = 0; y < static_cast<SHORT>(kRows.size()); ++y) {
    rows.push_back(Row(screen, y, info.dwSize.X));
  }
  EXPECT_EQ(rows, kRows);
  // The cursor stands at the start of the line after the report.
  EXPECT_EQ(info.dwCursorPosition.X, 0);
  EXPECT_EQ(info.dwCursorPosition.Y, static_cast<SHORT>(kRows.size()));
  _close(fd);
}

KEY_EVENT_RECORD Key(wchar_t unit, WORD virtual_key = 0) {
  KEY_EVENT_RECORD key{};
  key.bKeyDown = TRUE;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = virtual_key;
  key.uChar.UnicodeChar = unit;
  return key;
}

// What the user types at the delete confirmation, non-ASCII included, comes
// out as the UTF-8 line, and the reader stops at the line's end.
TEST_F(ConsoleWindows, ATypedLineIsReadAsUtf8) {
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(SetConsoleMode(input, ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT)) << GetLastError();
  ASSERT_TRUE(FlushConsoleInputBuffer(input));
  std::vector<INPUT_RECORD> records;
  for (wchar_t unit : std::wstring_view(L"DEL\u00c9TE \U0001F511\r")) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent = Key(unit, unit == L'\r' ? VK_RETURN : 0);
    records.push_back(record);
  }
  DWORD written = 0;
  ASSERT_TRUE(
      WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written))
      << GetLastError();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(input), _O_RDONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  FdInStreamBuf buf(fd);
  std::istream in(&buf);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "DEL\xC3\x89TE \xF0\x9F\x94\x91\r");
  _close(fd);
}

}  // namespace
}  // namespace korvane::platform
