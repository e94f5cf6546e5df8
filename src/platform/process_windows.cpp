#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include "platform/process.h"
#include "platform/windows_text.h"

namespace korvane::platform {

// Nothing is done yet. Windows writes a crash dump only where Windows Error
// Reporting has been configured for local dumps, which is the machine
// owner's choice. Processes of the same user can still open this one and
// read its memory; a process security descriptor that denies PROCESS_VM_READ
// to everyone but the system would narrow that, and is left for later.
void KeepMemoryPrivate() {}

// There is no SIGPIPE: a write to a closed pipe already fails as an error.
void ReportBrokenPipesAsErrors() {}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // Split by the same rules as the runtime's argv (quotes, backslashes).
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(WideToUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace korvane::platform
