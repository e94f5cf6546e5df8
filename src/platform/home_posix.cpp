#include <cstdlib>

#include "platform/home.h"

namespace korvane::platform {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

std::string HomeDir() { return Variable("HOME"); }

std::string AppDataDir() { return Variable("APPDATA"); }

}  // namespace korvane::platform
