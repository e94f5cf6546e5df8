// The file-system layer's own contract: lexical paths, the listing, and the
// error kinds callers branch on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/path.h"
#include "support/process.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(Path, CleanAndJoin) {
  struct Case {
    std::string path, clean;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"a//b/./c/", "a/b/c"},
      {"/../a", "/a"},
      {"/..", "/"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../../x/../y", "../../y"},
      {"//", "/"},
      {"a/b/../../../c", "../c"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.path), c.clean) << c.path;

  EXPECT_EQ(JoinPath("/h", "w.json"), "/h/w.json");
  EXPECT_EQ(JoinPath("", "a/./b"), "a/b");
  EXPECT_EQ(JoinPath("a/", ""), "a");
  EXPECT_EQ(JoinPath("/a", "../.."), "/");
  // A backslash is an ordinary character of a name here.
  EXPECT_EQ(JoinPath("d", "a\\b"), "d/a\\b");
  // Nor is there a volume: two leading slashes are one.
  EXPECT_EQ(VolumeName("//server/share/x"), "");
  EXPECT_EQ(CleanPath("//server/share/../x"), "/server/x");
}

TEST(Path, ParentDir) {
  struct Case {
    std::string path, parent;
  } cases[] = {
      {"", "."},   {"w", "."},   {"a/b", "a"}, {"a//b", "a"}, {"a/b/", "a"},  {"/a/b/c", "/a/b"},
      {"/a", "/"}, {"//a", "/"}, {"/", "/"},   {"//", "//"},  {"../x", ".."}, {"a\\b", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(ParentDir(c.path), c.parent) << c.path;
}

class FsTest : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return dir_.path() + "/" + name; }
  test::TempDir dir_;
};

TEST_F(FsTest, ListingIsSortedByBytesWithKinds) {
  for (const char* file : {"b", "a-b", "a", "\xC3\xA9", "B", ".hidden"}) {
    test::WriteFile(At(file), "x");
  }
  fs::create_directory(At("sub"));
  fs::create_directory_symlink(At("sub"), At("link-dir"));
  fs::create_symlink(At("a"), At("link-file"));
  fs::create_symlink(At("gone"), At("link-dangling"));

  auto dir = Directory::Open(dir_.path());
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  auto entries = dir->List();
  ASSERT_TRUE(entries.has_value()) << entries.error().message;
  struct Expected {
    std::string name;
    bool is_directory, is_regular;
  } expected[] = {
      {".hidden", false, true},  {"B", false, true},          {"a", false, true},
      {"a-b", false, true},      {"b", false, true},          {"link-dangling", false, false},
      {"link-dir", true, false}, {"link-file", false, false}, {"sub", true, false},
      {"\xC3\xA9", false, true},
  };
  ASSERT_EQ(entries->size(), std::size(expected));
  std::string buffer;
  for (size_t i = 0; i < entries->size(); ++i) {
    const DirEntry& e = (*entries)[i];
    EXPECT_EQ(e.name, expected[i].name);
    EXPECT_EQ(e.is_directory, expected[i].is_directory) << e.name;
    EXPECT_EQ(e.is_regular, expected[i].is_regular) << e.name;
  }
  auto a = dir->ReadFile((*entries)[2], buffer);
  ASSERT_TRUE(a.has_value()) << a.error().message;
  EXPECT_EQ(*a, "x");
  auto dangling = dir->ReadFile((*entries)[5], buffer);
  ASSERT_FALSE(dangling.has_value());
  EXPECT_EQ(dangling.error().message,
            "open " + At("link-dangling") + ": No such file or directory");
  EXPECT_EQ(dangling.error().kind, ErrorKind::kNotFound);
}

// Only absence is kNotFound: what cannot be looked at for another reason is
// an error of its own kind that the caller must not take for "absent".
TEST_F(FsTest, MissingIsNotFoundAndNothingElseIs) {
  test::WriteFile(At("file"), "x");
  fs::create_symlink(At("gone"), At("dangling"));
  const std::string missing = At("missing");
  const std::string under_file = At("file") + "/x";
  // A name longer than the file system holds can never be there, whether or
  // not the folders before it are.
  const std::string longest = At("missing/a/") + std::string(255, 'n');
  const std::string too_long = At("missing/a/") + std::string(256, 'n');
  const std::string too_long_folder = At(std::string(256, 'd') + "/w.json");

  struct Case {
    std::string label;
    Result<void> result;
    std::string message;
    ErrorKind kind;
  } cases[] = {
      {"exists missing", CheckExists(missing), "stat " + missing + ": No such file or directory",
       ErrorKind::kNotFound},
      {"exists dangling", CheckExists(At("dangling")),
       "stat " + At("dangling") + ": No such file or directory", ErrorKind::kNotFound},
      {"exists dangling itself", CheckExists(At("dangling"), Links::kNoFollow), "",
       ErrorKind::kOther},
      {"exists file", CheckExists(At("file")), "", ErrorKind::kOther},
      {"exists under a file", CheckExists(under_file), "stat " + under_file + ": Not a directory",
       ErrorKind::kOther},
      {"exists longest name", CheckExists(longest),
       "stat " + longest + ": No such file or directory", ErrorKind::kNotFound},
      {"exists too long", CheckExists(too_long), "stat " + too_long + ": File name too long",
       ErrorKind::kOther},
      {"exists too long here", CheckExists(At(std::string(256, 'h'))),
       "stat " + At(std::string(256, 'h')) + ": File name too long", ErrorKind::kOther},
      {"exists in a too long folder", CheckExists(too_long_folder),
       "stat " + too_long_folder + ": File name too long", ErrorKind::kOther},
      {"remove missing", Remove(missing), "remove " + missing + ": No such file or directory",
       ErrorKind::kNotFound},
      {"remove under a file", Remove(under_file), "remove " + under_file + ": Not a directory",
       ErrorKind::kOther},
  };
  for (const auto& c : cases) {
    if (c.message.empty()) {
      EXPECT_TRUE(c.result.has_value()) << c.label << ": " << c.result.error().message;
      continue;
    }
    ASSERT_FALSE(c.result.has_value()) << c.label;
    EXPECT_EQ(c.result.error().message, c.message) << c.label;
    EXPECT_EQ(c.result.error().kind, c.kind) << c.label;
  }

  auto read = ReadRegularFile(missing);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "open " + missing + ": No such file or directory");
  EXPECT_EQ(read.error().kind, ErrorKind::kNotFound);

  auto open_missing = Directory::Open(missing);
  ASSERT_FALSE(open_missing.has_value());
  EXPECT_EQ(open_missing.error().kind, ErrorKind::kNotFound);
  auto open_file = Directory::Open(At("file"));
  ASSERT_FALSE(open_file.has_value());
  EXPECT_EQ(open_file.error().message, "open " + At("file") + ": Not a directory");
  EXPECT_EQ(open_file.error().kind, ErrorKind::kOther);
}

TEST_F(FsTest, RemoveTakesFilesLinksAndEmptyDirectories) {
  test::WriteFile(At("file"), "x");
  fs::create_directory(At("empty"));
  fs::create_directories(At("full/inner"));
  fs::create_directory_symlink(At("full"), At("link"));
  for (const char* name : {"file", "empty", "link"}) {
    ASSERT_TRUE(Remove(At(name)).has_value()) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(At(name)))) << name;
  }
  // The link went, not what it named.
  EXPECT_TRUE(fs::exists(At("full/inner")));
  auto full = Remove(At("full"));
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message, "remove " + At("full") + ": Directory not empty");
}

TEST_F(FsTest, MakeDirsCreatesParentsAndAcceptsWhatIsThere) {
  const std::string deep = At("a/b/c");
  ASSERT_TRUE(MakeDirs(deep, 0700).has_value());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(MakeDirs(deep, 0700).has_value());
  test::WriteFile(At("file"), "");
  auto blocked = MakeDirs(At("file"), 0700);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message, "mkdir " + At("file") + ": Not a directory");
}

}  // namespace
}  // namespace korvane::platform
