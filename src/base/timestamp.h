#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane {

// A point in time as civil date and clock time in a fixed zone offset, so that
// a time read back from a file keeps the calendar date and offset written
// there. The default value is the zero time, 0001-01-01T00:00:00Z.
struct Timestamp {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
  int offset_seconds = 0;  // east of UTC
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// RFC 3339 text: fraction only when non-zero (trailing zeros dropped), "Z" for
// a zero offset. Fails for a year outside 0..9999.
[[nodiscard]] Result<std::string> FormatRFC3339(const Timestamp& t);

// Appends the date of `t` as "YYYY-MM-DD" (every year a parsed or current
// time can hold, 0 to 9999, has four digits).
void AppendDate(std::string& out, const Timestamp& t);

// Reads RFC 3339 date-time text (fraction optional, "Z" or a numeric offset).
[[nodiscard]] Result<Timestamp> ParseRFC3339(std::string_view text);

}  // namespace korvane
