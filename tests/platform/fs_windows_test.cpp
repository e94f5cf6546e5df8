// The file-system layer on Windows: UTF-8 names through the wide-character
// API, creation that never replaces, the listing's order, and the error
// kinds callers branch on. The system's own error texts vary between
// Windows versions (and Wine), so only the "OP PATH: " part is fixed here.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/file_read.h"
#include "platform/file_write.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

fs::path Native(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

class FsWindows : public ::testing::Test {
 protected:
  FsWindows() {
    std::random_device random;
    dir_ = Utf8(fs::temp_directory_path() / ("korvane-fs-" + std::to_string(random())));
    fs::create_directories(Native(dir_));
  }
  ~FsWindows() override {
    std::error_code ignored;
    fs::remove_all(Native(dir_), ignored);
  }
  [[nodiscard]] std::string At(const std::string& name) const { return dir_ + "\\" + name; }

  std::string dir_;
};

TEST_F(FsWindows, CreationNeverReplacesAndLeavesNoTemporaryFile) {
  const std::string name = "w\xC3\xA4llet \xF0\x9F\x94\x91.json";  // "wället 🔑.json"
  ASSERT_TRUE(WriteFileDurably(dir_, name, "first", WriteMode::kCreate).has_value());
  auto again = WriteFileDurably(dir_, name, "second", WriteMode::kCreate);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, ErrorKind::kAlreadyExists);
  EXPECT_TRUE(StartsWith(again.error().message, "link " + At(name) + ": "))
      << again.error().message;
  auto kept = ReadRegularFile(At(name));
  ASSERT_TRUE(kept.has_value()) << kept.error().message;
  EXPECT_EQ(*kept, "first");

  ASSERT_TRUE(WriteFileDurably(dir_, name, "third", WriteMode::kReplace).has_value());
  auto replaced = ReadRegularFile(At(name));
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message;
  EXPECT_EQ(*replaced, "third");

  // The name is the UTF-16 of the UTF-8 given, and nothing else is there.
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(Native(dir_))) {
    names.push_back(entry.path().filename().wstring());
  }
  EXPECT_EQ(names, std::vector<std::wstring>{L"w\u00e4llet \U0001F511.json"});
}

TEST_F(FsWindows, ListingIsSortedByUtf8BytesWithKinds) {
  for (const char* file : {"b", "\xC3\xA9", "C", "a-b", "a", "\xE4\xB8\xAD", ".hidden"}) {
    ASSERT_TRUE(WriteFileDurably(dir_, file, file, WriteMode::kCreate).has_value()) << file;
  }
  // Names differing only in case are one file here: creating the other one
  // must not replace it.
  auto upper = WriteFileDurably(dir_, "B", "B", WriteMode::kCreate);
  ASSERT_FALSE(upper.has_value());
  EXPECT_EQ(upper.error().kind, ErrorKind::kAlreadyExists);
  ASSERT_TRUE(MakeDirs(At("sub"), 0700).has_value());

  auto dir = Directory::Open(dir_);
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  auto entries = dir->List();
  ASSERT_TRUE(entries.has_value()) << entries.error().message;
  struct Expected {
    std::string name;
    bool is_directory, is_regular;
  } expected[] = {
      {".hidden", false, true},  {"C", false, true},
      {"a", false, true},        {"a-b", false, true},
      {"b", false, true},        {"sub", true, false},
      {"\xC3\xA9", false, true}, {"\xE4\xB8\xAD", false, true},
  };
  ASSERT_EQ(entries->size(), std::size(expected));
  std::string buffer;
  for (size_t i = 0; i < entries->size(); ++i) {
    const DirEntry& e = (*entries)[i];
    EXPECT_EQ(e.name, expected[i].name);
    EXPECT_EQ(e.is_directory, expected[i].is_directory) << e.name;
    EXPECT_EQ(e.is_regular, expected[i].is_regular) << e.name;
    if (e.is_regular) {
      auto bytes = dir->ReadFile(e, buffer);
      ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
      EXPECT_EQ(*bytes, e.name);
    }
  }
}

// Only absence is kNotFound; a directory or an oversized file is refused
// with an error of its own.
TEST_F(FsWindows, MissingIsNotFoundAndOtherRefusalsAreNot) {
  const std::string missing = At("missing");
  const std::string in_missing = At("missing\\w.json");
  struct Case {
    std::string label;
    Result<void> result;
    std::string prefix;
  } cases[] = {
      {"exists missing", CheckExists(missing), "stat " + missing + ": "},
      {"exists in a missing folder", CheckExists(in_missing), "stat " + in_missing + ": "},
      {"remove missing", Remove(missing), "remove " + missing + ": "},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.label;
    EXPECT_TRUE(StartsWith(c.result.error().message, c.prefix)) << c.result.error().message;
    EXPECT_EQ(c.result.error().kind, ErrorKind::kNotFound) << c.label;
  }
  auto read = ReadRegularFile(in_missing);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(StartsWith(read.error().message, "open " + in_missing + ": "))
      << read.error().message;
  EXPECT_EQ(read.error().kind, ErrorKind::kNotFound);
  auto open = Directory::Open(missing);
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error().kind, ErrorKind::kNotFound);

  ASSERT_TRUE(MakeDirs(At("folder"), 0700).has_value());
  auto folder = ReadRegularFile(At("folder"));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message, "read " + At("folder") + ": Is a directory");
  EXPECT_EQ(folder.error().kind, ErrorKind::kOther);

  ASSERT_TRUE(WriteFileDurably(dir_, "big", std::string(101, 'x'), WriteMode::kCreate).has_value());
  auto big = ReadRegularFile(At("big"), 100);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message, "read " + At("big") + ": file is larger than 100 bytes");
  auto file_as_dir = Directory::Open(At("big"));
  ASSERT_FALSE(file_as_dir.has_value());
  EXPECT_EQ(file_as_dir.error().kind, ErrorKind::kOther);
}

TEST_F(FsWindows, MakeDirsAndRemove) {
  // Both separators, as users type them.
  const std::string deep = At("a/b\\c");
  ASSERT_TRUE(MakeDirs(deep, 0700).has_value());
  EXPECT_TRUE(fs::is_directory(Native(dir_) / "a" / "b" / "c"));
  EXPECT_TRUE(MakeDirs(deep, 0700).has_value());

  ASSERT_TRUE(WriteFileDurably(dir_, "file", "x", WriteMode::kCreate).has_value());
  auto blocked = MakeDirs(At("file"), 0700);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(StartsWith(blocked.error().message, "mkdir " + At("file") + ": "))
      << blocked.error().message;

  auto full = Remove(At("a"));
  ASSERT_FALSE(full.has_value());
  EXPECT_TRUE(StartsWith(full.error().message, "remove " + At("a") + ": ")) << full.error().message;
  EXPECT_NE(full.error().kind, ErrorKind::kNotFound);
  for (const char* path : {"a\\b\\c", "a\\b", "a", "file"}) {
    ASSERT_TRUE(Remove(At(path)).has_value()) << path;
  }
  EXPECT_TRUE(fs::is_empty(Native(dir_)));
}

}  // namespace
}  // namespace korvane::platform
