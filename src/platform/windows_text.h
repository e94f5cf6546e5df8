#pragma once

// Text at the boundary of the Windows API, for the _windows.cpp sources of
// this folder: the program's paths are UTF-8, the wide-character API takes
// UTF-16, and the system's error texts come from FormatMessageW.

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/sys_error.h"

namespace korvane::platform {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD, as the system's
// own conversion makes them.
[[nodiscard]] inline std::wstring Utf8ToWide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
[[nodiscard]] inline std::string WideToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

// The system's text for the error code `code`, without the line break
// FormatMessageW ends it with.
[[nodiscard]] inline std::string WindowsErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "error " + std::to_string(code);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string utf8 = WideToUtf8(text);
  LocalFree(buffer);
  return utf8;
}

// A file-system failure as "OP PATH: reason", the shape of SysError; a
// missing file or directory is of kind kNotFound, as ENOENT is there.
[[nodiscard]] inline Error WindowsError(std::string_view op, std::string_view path, DWORD code) {
  Error error = SysError(op, path, WindowsErrorText(code));
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    error.kind = ErrorKind::kNotFound;
  }
  return error;
}

// An open handle, closed when the object goes away.
class WinHandle {
 public:
  explicit WinHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  WinHandle(const WinHandle&) = delete;
  WinHandle& operator=(const WinHandle&) = delete;
  ~WinHandle() { Close(); }
  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }
  // Closes now and reports whether CloseHandle succeeded.
  bool Close() {
    if (!valid()) return true;
    const BOOL ok = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return ok != 0;
  }

 private:
  HANDLE handle_;
};

}  // namespace korvane::platform
