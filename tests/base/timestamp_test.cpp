#include "base/timestamp.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

Timestamp At(int y, int mo, int d, int h, int mi, int s, int ns, int offset) {
  return Timestamp{y, mo, d, h, mi, s, ns, offset};
}

TEST(FormatRFC3339, Layout) {
  struct Case {
    Timestamp t;
    std::string text;
  } cases[] = {
      {Timestamp{}, "0001-01-01T00:00:00Z"},
      {At(2024, 3, 5, 7, 8, 9, 0, 0), "2024-03-05T07:08:09Z"},
      {At(2024, 3, 5, 7, 8, 9, 500000000, 0), "2024-03-05T07:08:09.5Z"},
      {At(2024, 3, 5, 7, 8, 9, 120, 0), "2024-03-05T07:08:09.00000012Z"},
      {At(2024, 3, 5, 7, 8, 9, 1, 3600), "2024-03-05T07:08:09.000000001+01:00"},
      {At(2024, 3, 5, 7, 8, 9, 123456789, -(9 * 3600 + 30 * 60)),
       "2024-03-05T07:08:09.123456789-09:30"},
      {At(2024, 12, 31, 23, 59, 59, 0, 5 * 3600 + 45 * 60), "2024-12-31T23:59:59+05:45"},
      {At(0, 1, 1, 0, 0, 0, 0, 0), "0000-01-01T00:00:00Z"},
      {At(9999, 12, 31, 23, 59, 59, 999999999, 14 * 3600), "9999-12-31T23:59:59.999999999+14:00"},
      // Seconds of an offset have no place in the text.
      {At(1900, 1, 1, 0, 0, 0, 0, -(0 * 3600 + 17 * 60 + 30)), "1900-01-01T00:00:00-00:17"},
  };
  for (const auto& c : cases) {
    auto text = FormatRFC3339(c.t);
    ASSERT_TRUE(text.has_value()) << c.text << ": " << text.error().message;
    EXPECT_EQ(*text, c.text);
  }
}

TEST(FormatRFC3339, RefusesYearsOutsideFourDigits) {
  for (int year : {-1, 10000, 12345}) {
    auto text = FormatRFC3339(At(year, 1, 1, 0, 0, 0, 0, 0));
    ASSERT_FALSE(text.has_value()) << year;
    EXPECT_EQ(text.error().message, "year outside of range [0,9999]");
  }
  EXPECT_FALSE(FormatRFC3339(At(2024, 1, 1, 0, 0, 0, 0, 24 * 3600)).has_value());
}

TEST(ParseRFC3339, ReadsFieldsAndKeepsOffset) {
  struct Case {
    std::string text;
    Timestamp t;
  } cases[] = {
      {"2024-03-05T07:08:09Z", At(2024, 3, 5, 7, 8, 9, 0, 0)},
      {"2024-03-05T07:08:09.5Z", At(2024, 3, 5, 7, 8, 9, 500000000, 0)},
      {"2024-03-05T07:08:09.000000001+01:00", At(2024, 3, 5, 7, 8, 9, 1, 3600)},
      {"2024-03-05T07:08:09.123-09:30", At(2024, 3, 5, 7, 8, 9, 123000000, -(9 * 3600 + 1800))},
      // Digits past nanoseconds are dropped, not rounded.
      {"2024-03-05T07:08:09.1234567899Z", At(2024, 3, 5, 7, 8, 9, 123456789, 0)},
      {"2024-02-29T23:59:59+23:59", At(2024, 2, 29, 23, 59, 59, 0, 23 * 3600 + 59 * 60)},
      {"2000-02-29T00:00:00Z", At(2000, 2, 29, 0, 0, 0, 0, 0)},
      {"0000-02-29T00:00:00Z", At(0, 2, 29, 0, 0, 0, 0, 0)},
      {"2024-01-01T00:00:00-00:00", At(2024, 1, 1, 0, 0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.text);
    ASSERT_TRUE(t.has_value()) << c.text << ": " << t.error().message;
    EXPECT_EQ(*t, c.t) << c.text;
  }
}

TEST(ParseRFC3339, RefusesWhatIsNotADateTime) {
  for (const char* text : {
           "",
           "2024-03-05",
           "2024-03-05 07:08:09Z",       // space instead of T
           "2024-03-05t07:08:09Z",       // lower-case t
           "2024-03-05T07:08:09z",       // lower-case z
           "2024-03-05T07:08:09",        // no zone
           "2024-03-05T07:08:09.Z",      // empty fraction
           "2024-03-05T07:08:09,5Z",     // comma fraction
           "2024-03-05T7:08:09Z",        // one-digit hour
           "24-03-05T07:08:09Z",         // short year
           "+2024-03-05T07:08:09Z",      // signed year
           "2024-13-05T07:08:09Z",       // month 13
           "2024-00-05T07:08:09Z",       // month 0
           "2024-04-31T07:08:09Z",       // 31 April
           "2023-02-29T07:08:09Z",       // not a leap year
           "1900-02-29T07:08:09Z",       // century, not a leap year
           "2024-03-00T07:08:09Z",       // day 0
           "2024-03-05T24:00:00Z",       // hour 24
           "2024-03-05T07:60:09Z",       // minute 60
           "2024-03-05T07:08:60Z",       // leap second
           "2024-03-05T07:08:09+24:00",  // offset hour 24
           "2024-03-05T07:08:09+01:60",  // offset minute 60
           "2024-03-05T07:08:09+0100",   // offset without colon
           "2024-03-05T07:08:09+01",     // offset without minutes
           "2024-03-05T07:08:09Z ",      // trailing space
           " 2024-03-05T07:08:09Z",      // leading space
           "2024-03-05T07:08:09ZZ",
           "2024-0a-05T07:08:09Z",
       }) {
    auto t = ParseRFC3339(text);
    EXPECT_FALSE(t.has_value()) << text;
  }
}

TEST(ParseRFC3339, RoundTripsFormattedText) {
  for (const auto& t : {At(1, 1, 1, 0, 0, 0, 0, 0), At(2024, 7, 1, 12, 0, 0, 10, -3600),
                        At(1999, 12, 31, 23, 59, 59, 999999999, 12 * 3600 + 45 * 60)}) {
    auto text = FormatRFC3339(t);
    ASSERT_TRUE(text.has_value());
    auto back = ParseRFC3339(*text);
    ASSERT_TRUE(back.has_value()) << *text;
    EXPECT_EQ(*back, t);
  }
}

}  // namespace
}  // namespace korvane
