#ifndef _WIN32
#include "platform/explorer.h"

namespace korvane::platform {

bool StartedFromExplorer() { return false; }

}  // namespace korvane::platform
#endif
