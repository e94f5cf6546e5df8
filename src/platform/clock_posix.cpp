#include <ctime>

#include "platform/local_time.h"

namespace korvane::platform {

LocalTime ReadLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  LocalTime local;
  localtime_r(&now.tv_sec, &local.civil);
  local.nanosecond = now.tv_nsec;
  local.offset_seconds = local.civil.tm_gmtoff;
  return local;
}

}  // namespace korvane::platform
