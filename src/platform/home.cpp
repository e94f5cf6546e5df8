#include "platform/home.h"

#include <cstdlib>

namespace korvane::platform {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

std::string HomeDir() {
#ifdef _WIN32
  return Variable("USERPROFILE");
#else
  return Variable("HOME");
#endif
}

std::string AppDataDir() { return Variable("APPDATA"); }

}  // namespace korvane::platform
