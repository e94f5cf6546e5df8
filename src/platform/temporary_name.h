#pragma once

#include <string>

#include "base/error.h"

namespace korvane::platform {

// A fresh random name for a file that is written before it is put in place:
// hidden (a leading dot) and ending in ".tmp", never in ".json", so that
// nobody lists it as a file of theirs while it exists.
[[nodiscard]] Result<std::string> TemporaryName();

}  // namespace korvane::platform
