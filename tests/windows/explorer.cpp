// Starts a program as "explorer.exe" would, so that the program's parent
// process is named explorer.exe: explorer.exe PROGRAM [ARGS...] runs the
// rest of its own command line, exactly as written, with the same standard
// streams, waits for it and ends with its exit status.
#include <windows.h>

#include <cstdio>

#include "child.h"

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

}  // namespace

int main() {
  wchar_t* rest = AfterProgramName(GetCommandLineW());
  if (*rest == L'\0') {
    std::fputs("usage: explorer PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  return korvane::test_helper::RunChild(nullptr, rest);
}
