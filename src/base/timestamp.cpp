#include "base/timestamp.h"

#include <cstdlib>

#include "base/quote.h"

namespace korvane {
namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  return kDays[month - 1];
}

void AppendDigits(std::string& out, int value, int width) {
  char buf[16];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<size_t>(width));
}

// Reads exactly `text.size()` decimal digits; -1 when any is not a digit.
int ReadDigits(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

void AppendDate(std::string& out, const Timestamp& t) {
  AppendDigits(out, t.year, 4);
  out += '-';
  AppendDigits(out, t.month, 2);
  out += '-';
  AppendDigits(out, t.day, 2);
}

Result<std::string> FormatRFC3339(const Timestamp& t) {
  if (t.year < 0 || t.year > 9999) return Fail("year outside of range [0,9999]");
  const int abs_offset = std::abs(t.offset_seconds);
  // An offset of a day or more could not be read back.
  if (abs_offset / 3600 > 23) return Fail("timezone hour outside of range [0,23]");

  std::string out;
  out.reserve(35);
  AppendDate(out, t);
  out += 'T';
  AppendDigits(out, t.hour, 2);
  out += ':';
  AppendDigits(out, t.minute, 2);
  out += ':';
  AppendDigits(out, t.second, 2);
  if (t.nanosecond != 0) {
    int ns = t.nanosecond;
    int width = 9;
    while (ns % 10 == 0) {
      ns /= 10;
      --width;
    }
    out += '.';
    AppendDigits(out, ns, width);
  }
  if (t.offset_seconds == 0) {
    out += 'Z';
  } else {
    out += t.offset_seconds < 0 ? '-' : '+';
    AppendDigits(out, abs_offset / 3600, 2);
    out += ':';
    AppendDigits(out, abs_offset % 3600 / 60, 2);
  }
  return out;
}

Result<Timestamp> ParseRFC3339(std::string_view text) {
  auto fail = [&] { return Fail("invalid RFC 3339 date-time " + Quote(text)); };
  // 2006-01-02T15:04:05 is the fixed-width head.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return fail();
  }
  Timestamp t;
  t.year = ReadDigits(text.substr(0, 4));
  t.month = ReadDigits(text.substr(5, 2));
  t.day = ReadDigits(text.substr(8, 2));
  t.hour = ReadDigits(text.substr(11, 2));
  t.minute = ReadDigits(text.substr(14, 2));
  t.second = ReadDigits(text.substr(17, 2));
  if (t.year < 0 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysIn(t.month, t.year) ||
      t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59) {
    return fail();
  }
  std::string_view rest = text.substr(19);

  // Any number of fraction digits is read; those past the ninth are dropped.
  if (!rest.empty() && rest[0] == '.') {
    size_t n = 1;
    int ns = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
      if (n <= 9) ns = ns * 10 + (rest[n] - '0');
      ++n;
    }
    if (n == 1) return fail();
    for (size_t i = n; i <= 9; ++i) ns *= 10;
    t.nanosecond = ns;
    rest = rest.substr(n);
  }

  if (rest == "Z") return t;
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return fail();
  const int oh = ReadDigits(rest.substr(1, 2));
  const int om = ReadDigits(rest.substr(4, 2));
  if (oh < 0 || oh > 23 || om < 0 || om > 59) return fail();
  t.offset_seconds = (oh * 3600 + om * 60) * (rest[0] == '-' ? -1 : 1);
  return t;
}

}  // namespace korvane
