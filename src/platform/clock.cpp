#include "platform/clock.h"

#include "platform/local_time.h"

namespace korvane::platform {

Timestamp Now() {
  const LocalTime local = ReadLocalTime();
  Timestamp t;
  t.year = local.civil.tm_year + 1900;
  t.month = local.civil.tm_mon + 1;
  t.day = local.civil.tm_mday;
  t.hour = local.civil.tm_hour;
  t.minute = local.civil.tm_min;
  // A leap second shown as :60 by some C libraries has no RFC 3339 reading
  // back; fold it into :59.
  t.second = local.civil.tm_sec > 59 ? 59 : local.civil.tm_sec;
  t.nanosecond = static_cast<int>(local.nanosecond);
  t.offset_seconds = static_cast<int>(local.offset_seconds);
  return t;
}

}  // namespace korvane::platform
