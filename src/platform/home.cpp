#include "platform/home.h"

#include <cstdlib>

namespace korvane::platform {

std::string HomeDir() {
#ifdef _WIN32
  const char* home = std::getenv("USERPROFILE");
#else
  const char* home = std::getenv("HOME");
#endif
  return home ? std::string(home) : std::string();
}

}  // namespace korvane::platform
