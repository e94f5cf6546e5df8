#include <windows.h>
// tlhelp32.h needs the declarations of windows.h first.
#include <tlhelp32.h>

#include <cwchar>

#include "platform/explorer.h"

namespace korvane::platform {
namespace {

// Closes the snapshot on every way out.
struct SnapshotHandle {
  HANDLE handle;
  ~SnapshotHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

bool StartedFromExplorer() {
  SnapshotHandle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
  if (snapshot.handle == INVALID_HANDLE_VALUE) return false;

  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  // First find our own entry for the parent's id, then the parent's entry
  // for its executable name.
  DWORD parent = 0;
  bool found_self = false;
  for (BOOL ok = Process32FirstW(snapshot.handle, &entry); ok;
       ok = Process32NextW(snapshot.handle, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      found_self = true;
      break;
    }
  }
  if (!found_self) return false;

  entry = PROCESSENTRY32W{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot.handle, &entry); ok;
       ok = Process32NextW(snapshot.handle, &entry)) {
    if (entry.th32ProcessID == parent) return std::wcscmp(entry.szExeFile, L"explorer.exe") == 0;
  }
  return false;
}

}  // namespace korvane::platform
