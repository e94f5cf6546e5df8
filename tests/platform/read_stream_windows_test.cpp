// Reading what a user names on Windows: a named pipe to the end its writer
// makes, a character device, and the same refusals as for files.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/file_read.h"

namespace korvane::platform {
namespace {

// The server end of a named pipe of this test's own, which writes `text`
// to the first client and then closes, as a program writing into a pipe
// does.
class PipeWriter {
 public:
  explicit PipeWriter(std::string text)
      : name_("\\\\.\\pipe\\korvane-read-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++count_)) {
    server_ = CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                               0, 0, 0, nullptr);
    thread_ = std::thread([this, text = std::move(text)] {
      // A client that came first is connected already.
      ConnectNamedPipe(server_, nullptr);
      DWORD written = 0;
      // A reader that stops early makes the write fail; that ends it too.
      WriteFile(server_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      CloseHandle(server_);
    });
  }
  ~PipeWriter() { thread_.join(); }
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

  [[nodiscard]] bool ok() const { return server_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  static inline int count_ = 0;
  std::string name_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
  std::thread thread_;
};

TEST(ReadFileOrStream, ReadsANamedPipeToTheWritersEnd) {
  const std::string text(70000, 'k');  // more than one read's worth
  PipeWriter writer(text);
  ASSERT_TRUE(writer.ok());
  auto read = ReadFileOrStream(writer.name());
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, text);
}

TEST(ReadFileOrStream, StopsOneBytePastTheBound) {
  PipeWriter writer(std::string(5000, 'k'));
  ASSERT_TRUE(writer.ok());
  auto read = ReadFileOrStream(writer.name(), 100);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "read " + writer.name() + ": file is larger than 100 bytes");
}

// A character device reads as what it holds; a directory is refused by
// both readers, and the device by the reader of regular files.
TEST(ReadFileOrStream, DeviceAndDirectory) {
  auto device = ReadFileOrStream("NUL");
  ASSERT_TRUE(device.has_value()) << device.error().message;
  EXPECT_EQ(*device, "");
  auto refused = ReadRegularFile("NUL");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "read NUL: not a regular file");

  const std::string folder = (std::filesystem::temp_directory_path() /
                              ("korvane-read-" + std::to_string(GetCurrentProcessId())))
                                 .string();
  std::filesystem::create_directory(folder);
  auto from_folder = ReadFileOrStream(folder);
  std::filesystem::remove(folder);
  ASSERT_FALSE(from_folder.has_value());
  EXPECT_EQ(from_folder.error().message, "read " + folder + ": Is a directory");
}

}  // namespace
}  // namespace korvane::platform
