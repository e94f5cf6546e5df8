// Paths on Windows: volume names kept through cleaning and joining, as the
// system's own path functions keep them, and the extended-length form for
// the wide-character API where a path would pass the classic limit.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/path.h"
#include "platform/wide_path.h"
#include "platform/windows_text.h"

namespace korvane::platform {
namespace {

TEST(WindowsPath, VolumeNames) {
  struct Case {
    std::string path, volume;
  } cases[] = {
      {"C:\\Users\\me", "C:"},
      {"c:", "c:"},
      {"D:relative", "D:"},
      {"\\\\server\\share\\AppData", "\\\\server\\share"},
      {"//server/share/AppData", "//server/share"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server", "\\\\server"},
      {"\\\\?\\C:\\Users\\me", "\\\\?\\C:"},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share"},
      {"\\\\?\\unc\\server\\share", "\\\\?\\unc\\server\\share"},
      {"\\\\.\\C:\\x", "\\\\.\\C:"},
      {"\\\\.\\pipe\\name", "\\\\.\\pipe"},
      {"\\\\?\\Volume{0b1c2d3e}\\x", "\\\\?\\Volume{0b1c2d3e}"},
      // No volume: rooted on the current drive, relative, or three slashes.
      {"\\Users", ""},
      {"Users\\me", ""},
      {"\\\\\\server\\share", ""},
      {"1:\\x", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VolumeName(c.path), c.volume) << c.path;
}

TEST(WindowsPath, CleaningKeepsTheVolume) {
  struct Case {
    std::string path, clean;
  } cases[] = {
      {"C:\\Users\\me\\", "C:\\Users\\me"},
      {"C:/Users//me/./x/..", "C:\\Users\\me"},
      {"C:\\..\\..", "C:\\"},
      {"C:\\", "C:\\"},
      {"C:", "C:."},
      {"C:a\\..\\..\\b", "C:..\\b"},
      {"\\\\server\\share\\AppData\\\\korvane\\", "\\\\server\\share\\AppData\\korvane"},
      {"//server/share/AppData", "\\\\server\\share\\AppData"},
      {"\\\\server\\share\\..\\..\\x", "\\\\server\\share\\x"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\?\\C:\\Users\\\\me\\.\\x\\..", "\\\\?\\C:\\Users\\me"},
      {"\\\\?\\C:\\..", "\\\\?\\C:\\"},
      {"\\\\?\\UNC\\server\\share\\a\\\\b\\", "\\\\?\\UNC\\server\\share\\a\\b"},
      {"\\\\?\\UNC\\server\\share\\..", "\\\\?\\UNC\\server\\share\\"},
      {"\\\\.\\C:", "\\\\.\\C:"},
      {"\\\\.\\pipe\\a\\..\\b", "\\\\.\\pipe\\b"},
      // Without a volume, leading separators collapse like any others.
      {"\\\\\\server\\\\share", "\\server\\share"},
      {"\\..\\x", "\\x"},
      {"a/b\\c", "a\\b\\c"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.path), c.clean) << c.path;

  EXPECT_EQ(JoinPath("\\\\server\\share", "korvane"), "\\\\server\\share\\korvane");
  EXPECT_EQ(JoinPath("\\\\?\\C:\\Users\\me", ".config"), "\\\\?\\C:\\Users\\me\\.config");
  EXPECT_EQ(JoinPath("\\\\?\\UNC\\server\\share", "w.json"), "\\\\?\\UNC\\server\\share\\w.json");
  EXPECT_EQ(JoinPath("C:", "korvane"), "C:\\korvane");
}

TEST(WindowsPath, ParentDir) {
  struct Case {
    std::string path, parent;
  } cases[] = {
      {"C:\\a\\b", "C:\\a"},
      {"C:\\a", "C:\\"},
      {"C:/a", "C:/"},
      {"C:\\", "C:\\"},
      {"C:a", "C:"},
      {"C:", "C:"},
      {"\\\\server\\share\\a\\b", "\\\\server\\share\\a"},
      {"\\\\server\\share\\a", "\\\\server\\share\\"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\?\\C:\\Users", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\"},
      {"\\\\?\\UNC\\server\\share\\a", "\\\\?\\UNC\\server\\share\\"},
      {"\\a", "\\"},
      {"a\\b", "a"},
      {"a", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(ParentDir(c.path), c.parent) << c.path;
}

std::wstring CurrentDirectory() {
  std::wstring dir(GetCurrentDirectoryW(0, nullptr), L'\0');
  dir.resize(GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data()));
  return dir;
}

TEST(WindowsPath, WidePathTakesTheExtendedFormFromTheLimit) {
  // A folder name that brings a full path to exactly kLongPathFrom.
  const std::string base = "C:\\base\\";
  const std::string below(kLongPathFrom - 1 - base.size(), 'x');
  const std::string at(kLongPathFrom - base.size(), 'x');
  const std::wstring wide_at = Utf8ToWide(base + at);
  struct Case {
    std::string path;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"C:\\w\xC3\xA4llet.json", L"C:\\w\u00e4llet.json"},
      // Short paths go as they are, slashes and dots included.
      {"C:/a/./b", L"C:/a/./b"},
      {base + below, Utf8ToWide(base + below)},
      {base + at, L"\\\\?\\" + wide_at},
      // The full form: separators made '\', "." and ".." applied.
      {"C:/base/./y/../" + at, L"\\\\?\\" + wide_at},
      {"\\\\server\\share\\" + std::string(300, 's'),
       L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L's')},
      // Already extended or a device: untouched, however long.
      {"\\\\?\\C:\\" + std::string(300, 'e'), L"\\\\?\\C:\\" + std::wstring(300, L'e')},
      {"\\\\.\\pipe\\" + std::string(300, 'p'), L"\\\\.\\pipe\\" + std::wstring(300, L'p')},
  };
  for (const auto& c : cases) EXPECT_EQ(WidePath(c.path), c.wide) << c.path;

  // A relative path is long once the current folder is put before it.
  const std::wstring cwd = CurrentDirectory();
  const std::string tail(kLongPathFrom, 'r');
  std::wstring expected = cwd;
  if (expected.back() != L'\\') expected += L'\\';
  expected += Utf8ToWide(tail);
  EXPECT_EQ(WidePath(tail), L"\\\\?\\" + expected);
  EXPECT_EQ(WidePath("w.json"), L"w.json");
}

// Every file operation through a folder whose path is well past the limit.
TEST(WindowsPath, FilesInALongPath) {
  std::random_device random;
  const std::string top = JoinPath(WideToUtf8(std::filesystem::temp_directory_path().wstring()),
                                   "korvane-long-" + std::to_string(random()));
  std::string dir = top;
  for (int i = 0; i < 6; ++i) dir += "\\" + std::string(60, static_cast<char>('a' + i));
  ASSERT_GT(dir.size(), 360u);

  ASSERT_TRUE(MakeDirs(dir, 0700).has_value());
  ASSERT_TRUE(WriteFileDurably(dir, "w.json", "{}", WriteMode::kCreate).has_value());
  ASSERT_TRUE(WriteFileDurably(dir, "w.json", "{\"a\":1}", WriteMode::kReplace).has_value());
  const std::string file = dir + "\\w.json";
  EXPECT_TRUE(CheckExists(file).has_value());
  auto read = ReadRegularFile(file);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, "{\"a\":1}");
  auto opened = Directory::Open(dir);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto entries = opened->List();
  ASSERT_TRUE(entries.has_value()) << entries.error().message;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "w.json");
  std::string buffer;
  auto listed = opened->ReadFile((*entries)[0], buffer);
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  EXPECT_EQ(*listed, "{\"a\":1}");

  ASSERT_TRUE(Remove(file).has_value());
  EXPECT_EQ(CheckExists(file).error().kind, ErrorKind::kNotFound);
  for (std::string path = dir; path.size() > top.size(); path = ParentDir(path)) {
    ASSERT_TRUE(Remove(path).has_value()) << path;
  }
  ASSERT_TRUE(Remove(top).has_value());
}

}  // namespace
}  // namespace korvane::platform
