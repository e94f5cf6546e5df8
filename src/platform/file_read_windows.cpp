#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/file_read.h"
#include "platform/sharing_retry.h"
#include "platform/sys_error.h"
#include "platform/wide_path.h"
#include "platform/windows_text.h"

namespace korvane::platform {

namespace {

// Reads the file at `path` to its end (a pipe: until its writer closes it).
// More than `limit` bytes, a directory, or with `regular_only` anything not
// on disk, fail.
Result<std::string> ReadWhole(const std::string& path, size_t limit, bool regular_only) {
  // Backup semantics let a directory open too, so that it is refused below
  // with the same text as elsewhere rather than as "access denied". Others
  // may read, write, rename or remove the file meanwhile, and one that
  // holds it without sharing for a moment is waited for.
  const std::wstring wide = WidePath(path);
  WinHandle file;
  const DWORD opened = RetryWhileShared([&] {
    file.reset(CreateFileW(wide.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.valid();
  });
  if (opened != ERROR_SUCCESS) return std::unexpected(WindowsError("open", path, opened));

  // A pipe or a character device (a console, NUL) is seen here before any
  // read could wait on it.
  const bool on_disk = GetFileType(file.get()) == FILE_TYPE_DISK;
  if (regular_only && !on_disk) {
    return std::unexpected(SysError("read", path, "not a regular file"));
  }
  const auto too_large = [&] {
    return std::unexpected(
        SysError("read", path, "file is larger than " + std::to_string(limit) + " bytes"));
  };
  if (on_disk) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) {
      return std::unexpected(WindowsError("stat", path, GetLastError()));
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      return std::unexpected(SysError("read", path, "Is a directory"));
    }
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit) return too_large();
  }

  std::string data;
  size_t filled = 0;
  for (;;) {
    if (filled == data.size()) {
      // One byte beyond the limit is enough to see that a growing file broke it.
      if (filled > limit) return too_large();
      data.resize(std::min(std::max<size_t>(4096, data.size() * 2), limit + 1));
    }
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - filled, MAXDWORD));
    // A range another program has locked is read once it lets go.
    const DWORD read = RetryWhileShared(
        [&] { return ::ReadFile(file.get(), data.data() + filled, want, &got, nullptr) != 0; });
    // How a pipe ends once its writer has closed it.
    if (read == ERROR_BROKEN_PIPE) break;
    if (read != ERROR_SUCCESS) return std::unexpected(WindowsError("read", path, read));
    if (got == 0) break;
    filled += got;
  }
  if (filled > limit) return too_large();
  data.resize(filled);
  return data;
}

}  // namespace

Result<std::string> ReadRegularFile(const std::string& path, size_t limit) {
  return ReadWhole(path, limit, /*regular_only=*/true);
}

Result<std::string> ReadFileOrStream(const std::string& path, size_t limit) {
  return ReadWhole(path, limit, /*regular_only=*/false);
}

Result<void> CheckExists(const std::string& path, Links links) {
  const std::wstring wide = WidePath(path);
  if (links == Links::kNoFollow) {
    // The attributes are those of the entry itself, a link included.
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return {};
    return std::unexpected(WindowsError("stat", path, GetLastError()));
  }
  // Opening without access rights looks through links to what they name.
  const WinHandle target(CreateFileW(wide.c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (target.valid()) return {};
  const DWORD code = GetLastError();
  // Something that is there but cannot be opened (in use without sharing,
  // or locked away) still exists.
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) return {};
  return std::unexpected(WindowsError("stat", path, code));
}

}  // namespace korvane::platform
