#include <windows.h>

#include "platform/wide_path.h"
#include "platform/windows_text.h"

namespace korvane::platform {
namespace {

// "\\?\..." or "\\.\...": the system takes the path without the classic
// limit already, or names a device with it.
bool HasDevicePrefix(std::wstring_view path) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  return path.size() >= 4 && separator(path[0]) && separator(path[1]) &&
         (path[2] == L'?' || path[2] == L'.') && separator(path[3]);
}

}  // namespace

std::wstring WidePath(std::string_view path) {
  std::wstring wide = Utf8ToWide(path);
  if (wide.empty() || HasDevicePrefix(wide)) return wide;
  // A short relative path can still be long once the current folder is put
  // in front, so the length that counts is the full form's.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  if (full.size() < kLongPathFrom) return wide;
  // A reserved device name comes back as "\\.\NAME": the device it is.
  if (HasDevicePrefix(full)) return full;
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

}  // namespace korvane::platform
