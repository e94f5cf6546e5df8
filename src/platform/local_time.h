#pragma once

#include <ctime>

// What clock.cpp asks of the system, for clock_posix.cpp and clock_windows.cpp.
namespace korvane::platform {

// The system clock's current instant as civil time in the local time zone.
struct LocalTime {
  std::tm civil{};
  long nanosecond = 0;      // within the second
  long offset_seconds = 0;  // of the local zone at this instant, east of UTC
};

[[nodiscard]] LocalTime ReadLocalTime();

}  // namespace korvane::platform
