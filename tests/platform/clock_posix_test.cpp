#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/scoped_env.h"

namespace korvane::platform {
namespace {

TEST(Now, UsesTheLocalZoneAndItsOffset) {
  struct Case {
    const char* tz;
    int offset;
  } cases[] = {{"UTC0", 0}, {"IST-5:30", 5 * 3600 + 1800}, {"XYZ+9:15", -(9 * 3600 + 900)}};
  for (const auto& c : cases) {
    test::ScopedEnv zone(test::ScopedEnv::Values{{"TZ", c.tz}});
    tzset();
    const std::time_t before = std::time(nullptr);
    const Timestamp t = Now();
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(t.offset_seconds, c.offset) << c.tz;
    // The civil fields minus the offset give back the current UTC instant.
    std::tm civil{};
    civil.tm_year = t.year - 1900;
    civil.tm_mon = t.month - 1;
    civil.tm_mday = t.day;
    civil.tm_hour = t.hour;
    civil.tm_min = t.minute;
    civil.tm_sec = t.second;
    const std::time_t instant = timegm(&civil) - t.offset_seconds;
    EXPECT_GE(instant, before) << c.tz;
    EXPECT_LE(instant, after) << c.tz;
    EXPECT_GE(t.nanosecond, 0);
    EXPECT_LT(t.nanosecond, 1000000000);
  }
  // The zone of the process as it was.
  tzset();
}

}  // namespace
}  // namespace korvane::platform
