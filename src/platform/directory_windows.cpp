#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/directory.h"
#include "platform/file_read.h"
#include "platform/path.h"
#include "platform/wide_path.h"
#include "platform/windows_text.h"

namespace korvane::platform {

// Windows lists a directory by its path; nothing needs to be held open.
struct Directory::Handle {};

Directory::Directory(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}
Directory::Directory(Directory&&) noexcept = default;
Directory& Directory::operator=(Directory&&) noexcept = default;
Directory::~Directory() = default;

Result<Directory> Directory::Open(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return std::unexpected(WindowsError("open", path, GetLastError()));
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::unexpected(WindowsError("open", path, ERROR_DIRECTORY));
  }
  return Directory(path, std::make_unique<Handle>());
}

Result<std::vector<DirEntry>> Directory::List() {
  const std::wstring pattern = WidePath(JoinPath(path_, "*"));
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  std::vector<DirEntry> entries;
  if (find == INVALID_HANDLE_VALUE) {
    // Only a root directory can have no entry at all, not even "." and "..".
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return entries;
    return std::unexpected(WindowsError("readdirent", path_, code));
  }
  DWORD code = ERROR_NO_MORE_FILES;
  for (;;) {
    const std::wstring_view name(found.cFileName);
    if (name != L"." && name != L"..") {
      const DWORD attributes = found.dwFileAttributes;
      // A link to a directory carries the directory attribute itself.
      const bool is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool is_regular =
          !is_directory && !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
      entries.push_back({WideToUtf8(name), is_directory, is_regular});
    }
    if (!FindNextFileW(find, &found)) {
      code = GetLastError();
      break;
    }
  }
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return std::unexpected(WindowsError("readdirent", path_, code));
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<std::string_view> Directory::ReadFile(const DirEntry& entry, std::string& buffer) {
  auto bytes = ReadRegularFile(JoinPath(path_, entry.name));
  if (!bytes) return std::unexpected(bytes.error());
  buffer = std::move(*bytes);
  return std::string_view(buffer);
}

}  // namespace korvane::platform
