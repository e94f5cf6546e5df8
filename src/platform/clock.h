#pragma once

#include "base/timestamp.h"

namespace korvane::platform {

// The current time from the system clock, as civil time in the machine's
// local time zone with that zone's offset at this instant.
[[nodiscard]] Timestamp Now();

}  // namespace korvane::platform
