// Starts a program as a child of this one and ends with its exit status:
//
//   launch.exe [NAME=VALUE]... -- PROGRAM [ARG]...
//
// Each NAME=VALUE is set in the child's environment first. Wine gives a
// Windows program the APPDATA and USERPROFILE of its own profile whatever
// the Unix environment holds, so tests choose them here.
#include <windows.h>

#include <string>

#include "child.h"

namespace {

// One argument quoted so that the C runtime's command-line parser gives it
// back unchanged: backslashes count only before a quote.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int i = 1;
  for (; i < argc && std::wstring(argv[i]) != L"--"; ++i) {
    std::wstring setting = argv[i];
    const size_t equals = setting.find(L'=');
    if (equals == std::wstring::npos || equals == 0) return 125;
    const std::wstring name = setting.substr(0, equals);
    const std::wstring value = setting.substr(equals + 1);
    // An empty value removes the variable, as an empty one is "unset" to
    // the program anyway and Windows cannot hold an empty variable.
    if (!SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str())) {
      return 125;
    }
  }
  if (i + 1 >= argc) return 125;
  std::wstring command_line;
  for (int j = i + 1; j < argc; ++j) {
    if (!command_line.empty()) command_line.push_back(L' ');
    command_line += QuoteArgument(argv[j]);
  }
  return korvane::test_helper::RunChild(argv[i + 1], command_line.data());
}
