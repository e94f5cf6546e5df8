// Starts a program as "explorer.exe" would, so that the program's parent
// process is named explorer.exe: explorer.exe PROGRAM [ARGS...] runs the
// rest of its own command line, exactly as written, with the same standard
// streams, waits for it and ends with its exit status.
#include <windows.h>

#include <cstdio>
#include <initializer_list>

namespace {

// The command line after the first word, the way the C runtime finds the
// end of the program's name: a quoted name ends at the next quote, any other
// at the first blank; no backslash escapes.
wchar_t* AfterProgramName(wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

void Inheritable(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
}

}  // namespace

int main() {
  wchar_t* rest = AfterProgramName(GetCommandLineW());
  if (*rest == L'\0') {
    std::fputs("usage: explorer PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    Inheritable(handle);
  }
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, rest, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &child)) {
    std::fprintf(stderr, "explorer: cannot start the program: error %lu\n", GetLastError());
    return 2;
  }
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  return static_cast<int>(status);
}
