#include <cstdlib>

#include "platform/home.h"
#include "platform/windows_text.h"

namespace korvane::platform {
namespace {

// The wide environment: the narrow one is in the ANSI code page, which would
// change a profile path outside it on its way to the file functions.
std::string Variable(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? WideToUtf8(value) : std::string();
}

}  // namespace

std::string HomeDir() { return Variable(L"USERPROFILE"); }

std::string AppDataDir() { return Variable(L"APPDATA"); }

}  // namespace korvane::platform
