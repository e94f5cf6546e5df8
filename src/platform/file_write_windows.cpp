#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/file_write.h"
#include "platform/path.h"
#include "platform/sharing_retry.h"
#include "platform/sys_error.h"
#include "platform/temporary_name.h"
#include "platform/wide_path.h"
#include "platform/windows_text.h"

namespace korvane::platform {
namespace {

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Result<void> WriteAll(HANDLE file, const std::string& path, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(WindowsError("write", path, GetLastError()));
    }
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace

Result<void> WriteFileDurably(const std::string& dir, std::string_view name, std::string_view bytes,
                              WriteMode mode) {
  const std::string path = JoinPath(dir, name);
  const std::wstring final_path = WidePath(path);

  // The bytes go to a new file of a fresh name in `dir` first: a crash while
  // they are written leaves at most that hidden file, never a partial `name`.
  std::wstring temp_path;
  WinHandle file;
  for (int attempt = 0; !file.valid(); ++attempt) {
    auto next = TemporaryName();
    if (!next) return std::unexpected(next.error());
    temp_path = WidePath(JoinPath(dir, *next));
    // Shared, so that a scanner that looks at the new file holds up
    // nothing; its random name keeps everyone else away.
    file.reset(CreateFileW(temp_path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_EXISTS || attempt == 8) {
        return std::unexpected(WindowsError("open", path, code));
      }
    }
  }
  const auto fail = [&](Error error) -> Result<void> {
    file.Close();
    DeleteFileW(temp_path.c_str());
    return std::unexpected(std::move(error));
  };

  if (auto r = WriteAll(file.get(), path, bytes); !r) return fail(r.error());
  if (!FlushFileBuffers(file.get())) return fail(WindowsError("sync", path, GetLastError()));
  if (!file.Close()) return fail(WindowsError("close", path, GetLastError()));

  // Without MOVEFILE_REPLACE_EXISTING the move fails rather than replace an
  // existing file; write-through returns only once the move is on disk.
  // A scanner still looking at the new file, or one that holds the file it
  // replaces, is waited for.
  DWORD flags = MOVEFILE_WRITE_THROUGH;
  if (mode == WriteMode::kReplace) flags |= MOVEFILE_REPLACE_EXISTING;
  const DWORD code = RetryWhileShared(
      [&] { return MoveFileExW(temp_path.c_str(), final_path.c_str(), flags) != 0; });
  if (code != ERROR_SUCCESS) {
    if (mode == WriteMode::kReplace) return fail(WindowsError("rename", path, code));
    Error error = WindowsError("link", path, code);
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
      error.kind = ErrorKind::kAlreadyExists;
    }
    return fail(std::move(error));
  }
  return {};
}

Result<void> MakeDirs(const std::string& path, unsigned /*mode*/) {
  // Windows has no permission bits: a new directory inherits its parent's
  // access control list, which under the user's profile is the user's own.
  const std::wstring wide = WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return std::unexpected(WindowsError("mkdir", path, ERROR_DIRECTORY));
  }
  const std::string parent = ParentDir(path);
  if (parent != path && parent != "." && parent.size() < path.size()) {
    if (auto r = MakeDirs(parent, 0); !r) return r;
  }
  if (!CreateDirectoryW(wide.c_str(), nullptr)) {
    const DWORD code = GetLastError();
    // Another process may have made it in the meantime.
    if (IsDirectory(wide)) return {};
    return std::unexpected(WindowsError("mkdir", path, code));
  }
  return {};
}

Result<void> Remove(const std::string& path) {
  const std::wstring wide = WidePath(path);
  // A program that holds the file without sharing its removal is waited
  // for; one that shares it lets the file go when it closes it.
  const DWORD code = RetryWhileShared([&] { return DeleteFileW(wide.c_str()) != 0; });
  if (code == ERROR_SUCCESS) return {};
  // DeleteFileW refuses a directory (as "access denied"); an empty one goes
  // the way of a file.
  if (IsDirectory(wide)) {
    const DWORD dir_code = RetryWhileShared([&] { return RemoveDirectoryW(wide.c_str()) != 0; });
    if (dir_code == ERROR_SUCCESS) return {};
    return std::unexpected(WindowsError("remove", path, dir_code));
  }
  return std::unexpected(WindowsError("remove", path, code));
}

}  // namespace korvane::platform
