#include <ctime>

#include "platform/local_time.h"

namespace korvane::platform {

LocalTime ReadLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::time_t seconds = now.tv_sec;
  LocalTime local;
  localtime_s(&local.civil, &seconds);
  // The C runtime's tm has no offset field: the civil time read as if it
  // were UTC, less the instant, is the offset east of UTC.
  std::tm copy = local.civil;
  local.offset_seconds = static_cast<long>(_mkgmtime(&copy) - seconds);
  local.nanosecond = now.tv_nsec;
  return local;
}

}  // namespace korvane::platform
