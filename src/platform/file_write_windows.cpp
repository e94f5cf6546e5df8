#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/file_write.h"
#include "platform/path.h"
#include "platform/sys_error.h"
#include "platform/temporary_name.h"
#include "platform/windows_text.h"

namespace korvane::platform {
namespace {

std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && !IsPathSeparator(path.back())) path += kPathSeparator;
  path += name;
  return path;
}

// The directory above `path`, or `path` itself at a root ("C:\", "\", a
// share's "\\server\share") or for a bare name (".").
std::string ParentDir(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  size_t cut = end;
  while (cut > 0 && !IsPathSeparator(path[cut - 1])) --cut;
  if (cut == 0) return ".";
  // The separators before the last element, and anything that leaves only a
  // drive or the server part of a share, mark the root.
  size_t parent_end = cut;
  while (parent_end > 0 && IsPathSeparator(path[parent_end - 1])) --parent_end;
  if (parent_end == 0) return path.substr(0, cut);
  std::string parent = path.substr(0, parent_end);
  if (parent.size() == 2 && parent[1] == ':') return parent + kPathSeparator;
  return parent;
}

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
  const std::string path = Join(dir, name);
  const std::wstring final_path = Utf8ToWide(path);

  // The bytes go to a new file of a fresh name in `dir` first: a crash while
  // they are written leaves at most that hidden file, never a partial `name`.
  std::wstring temp_path;
  WinHandle file;
  for (int attempt = 0; !file.valid(); ++attempt) {
    auto next = TemporaryName();
    if (!next) return std::unexpected(next.error());
    temp_path = Utf8ToWide(Join(dir, *next));
    file.reset(CreateFileW(temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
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
  DWORD flags = MOVEFILE_WRITE_THROUGH;
  if (mode == WriteMode::kReplace) flags |= MOVEFILE_REPLACE_EXISTING;
  if (!MoveFileExW(temp_path.c_str(), final_path.c_str(), flags)) {
    const DWORD code = GetLastError();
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
  const std::wstring wide = Utf8ToWide(path);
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
  const std::wstring wide = Utf8ToWide(path);
  if (DeleteFileW(wide.c_str())) return {};
  const DWORD code = GetLastError();
  // DeleteFileW refuses a directory (as "access denied"); an empty one goes
  // the way of a file.
  if (IsDirectory(wide)) {
    if (RemoveDirectoryW(wide.c_str())) return {};
    return std::unexpected(WindowsError("remove", path, GetLastError()));
  }
  return std::unexpected(WindowsError("remove", path, code));
}

}  // namespace korvane::platform
