/*
 * Checks the conversions between a signed millisecond count and calendar fields, in both
 * directions, and the reading and writing of date texts. Count 0 is the start of year 0 in a
 * proleptic Gregorian calendar, and the Unix epoch is an offset within it. Most tests break a
 * count up through split and build it again with fromFields, so an error in either direction
 * shows. Fixed edge cases come first, then saturation at the integer limits, a day-by-day
 * comparison with Python, and a shift by whole 400-year cycles that carries the result to negative
 * years.
 */
#include "zq/Date.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>

#include "testkit/Process.h"

namespace vqt {
namespace {

constexpr int64_t kDay = Date::kDayMs;

struct Fields {
  // Month, day and dayOfYear start at 1, and weekday runs from Sunday 1 to Saturday 7.
  int32_t year, month, day, hour, minute, second, ms, dayOfYear, weekday;
};

Fields split(int64_t count) {
  Fields f{};
  Date::getComponents(count, &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second, &f.ms, &f.dayOfYear,
                      &f.weekday);
  return f;
}

TEST(Date, EdgeCases) {
  EXPECT_EQ(Date::toString(Date::kUnixEpochDays * kDay).view(), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(Value::toString(Date(Date::kUnixEpochDays * kDay)).view(), "Thu, 01 Jan 1970 00:00:00 GMT");

  const int64_t leapDay = Date::fromFields(2000, 2, 29, 0, 0, 0, 0);
  // Years 0 to 1999 are five 400-year cycles, 5 * 146,097 = 730,485 days; January's 31 and 28 days
  // of February bring that to 730,544.
  EXPECT_EQ(leapDay, 730'544 * kDay);
  const Fields f = split(leapDay);
  EXPECT_EQ(f.year, 2000);
  EXPECT_EQ(f.month, 2);
  EXPECT_EQ(f.day, 29);
  EXPECT_EQ(f.dayOfYear, 60);
  EXPECT_EQ(f.weekday, 3) << "a Tuesday";

  EXPECT_EQ(Date::fromFields(1900, 3, 1, 0, 0, 0, 0) - Date::fromFields(1900, 2, 28, 0, 0, 0, 0), kDay)
      << "1900 has no 29 February";
  // One millisecond before the origin. The division has to round down, not towards zero, to land
  // on the last moment of year -1, which directly precedes year 0.
  const Fields last = split(-1);
  EXPECT_EQ(last.year, -1);
  EXPECT_EQ(last.month, 12);
  EXPECT_EQ(last.day, 31);
  EXPECT_EQ(last.hour, 23);
  EXPECT_EQ(last.minute, 59);
  EXPECT_EQ(last.second, 59);
  EXPECT_EQ(last.ms, 999);
  EXPECT_EQ(Date::toShortDateString(Date::fromFields(2016, 5, 6, 0, 0, 0, 0)).view(), "5/6/2016");
}

// A text without a time reads as noon, while a time without seconds gets zeros. Out-of-range parts
// are clamped, so month 13 and day 40 become 12 and 31. Reading stops at the first malformed part:
// "2016-5-06" keeps only the year, and "16", having no four-digit year, falls back to 1970.
TEST(Date, ParseW3C) {
  struct Case {
    const char* text;
    // The expected fields are in UTC, with the zone taken off: 07:08 at +02:00 is 05:08, and at
    // -03 it is 10:08.
    int32_t y, mo, d, h, mi, s, ms;
  } cases[] = {
      {"2016", 2016, 1, 1, 12, 0, 0, 0},
      {"2016-13-40", 2016, 12, 31, 12, 0, 0, 0},
      {"2016-05-06T07:08:09.5+02:00", 2016, 5, 6, 5, 8, 9, 500},
      {"2016-05-06T07:08", 2016, 5, 6, 7, 8, 0, 0},
      {"2016-05-06T07:08+01:30", 2016, 5, 6, 5, 38, 0, 0},    // hh:mm with a zone is a complete W3C time
      {"2016-05-06T07:08:09.12-03", 2016, 5, 6, 10, 8, 9, 120},
      {"2016-05-06T07:08:09.123456+02:00", 2016, 5, 6, 5, 8, 9, 123},  // digits past milliseconds
      {"2016-05-06T07:08:09Z", 2016, 5, 6, 7, 8, 9, 0},
      {"2016-00-00", 2016, 1, 1, 12, 0, 0, 0},                 // 00 is taken as the first
      {"2016-05-06T99:99:99+99:99", 2016, 5, 6, 0, 0, 59, 0},  // 23:59:59 less a zone of 23:59
      {"2016-5-06", 2016, 1, 1, 12, 0, 0, 0},
      {"16", 1970, 1, 1, 12, 0, 0, 0},
      {"", 1970, 1, 1, 12, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Date::parseW3C(String(c.text)), Date::fromFields(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms)) << c.text;
  }
}

TEST(Date, NowIsWrittenInUTC) {
  // The written text has whole seconds, as time() does, so the parsed value must lie between the
  // two readings, ends included.
  const std::time_t before = std::time(nullptr);
  const String now = Date::nowW3CString();
  const std::time_t after = std::time(nullptr);
  // Stops the test before index 19 is read from a shorter text.
  ASSERT_EQ(now.length(), 20u) << now.view();
  EXPECT_EQ(now.c_str()[19], 'Z');
  const int64_t parsed = Date::parseW3C(now);
  const int64_t epoch = Date::kUnixEpochDays * kDay;
  EXPECT_GE(parsed, epoch + int64_t{before} * 1000);
  EXPECT_LE(parsed, epoch + int64_t{after} * 1000);
}

TEST(Date, FieldsSaturateInsteadOfOverflowing) {
  EXPECT_EQ(Date::fromFields(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX), INT64_MAX);
  EXPECT_EQ(Date::fromFields(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN), INT64_MIN);
  EXPECT_EQ(Date::fromFields(2016, 13, 1, 0, 0, 0, 0), Date::fromFields(2017, 1, 1, 0, 0, 0, 0)) << "month carries";
  EXPECT_EQ(Date::fromFields(2016, 0, 1, 0, 0, 0, 0), Date::fromFields(2015, 12, 1, 0, 0, 0, 0));
  // At both ends of the range the fields must stay valid and convert back exactly. The two
  // neighbouring counts show that this is real arithmetic, since a merely saturated result would
  // miss them by one.
  for (int64_t count : {INT64_MAX, INT64_MIN, INT64_MIN + 1, INT64_MAX - 1}) {
    const Fields f = split(count);
    EXPECT_GE(f.month, 1);
    EXPECT_LE(f.month, 12);
    EXPECT_GE(f.weekday, 1);
    EXPECT_LE(f.weekday, 7);
    EXPECT_EQ(Date::fromFields(f.year, f.month, f.day, f.hour, f.minute, f.second, f.ms), count);
    EXPECT_GT(Date::toString(count).length(), 0u);
  }
}

// Python's datetime, month by month over years 1 to 9999: the first day's ordinal (1 is 0001-01-01),
// its ISO weekday (Monday 1) and day of year, and the month's length.
constexpr const char* kCalendarScript = R"(
import datetime, sys
out = []
for y in range(1, 10000):
    for m in range(1, 13):
        first = datetime.date(y, m, 1)
        nxt = datetime.date(y + 1, 1, 1) if (m == 12 and y < 9999) else (datetime.date(y, m + 1, 1) if m < 12 else None)
        days = (nxt - first).days if nxt else 31
        out.append('%d %d %d %d %d %d' % (y, m, first.toordinal(), days, first.isoweekday(), first.timetuple().tm_yday))
sys.stdout.write('\n'.join(out))
)";

TEST(Date, AgreesWithPythonDatetimeForEveryDayOfYears1To9999) {
  if (!mira::testkit::HaveTool("python3")) GTEST_SKIP() << "python3 absent";
  const auto r = mira::testkit::RunProcess({"python3", "-c", kCalendarScript}, 300);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream in(r.out);
  int32_t y, m, ordinal, days, isoWeekday, yday;
  size_t checked = 0, mismatches = 0;
  while (in >> y >> m >> ordinal >> days >> isoWeekday >> yday) {
    for (int32_t d = 1; d <= days; ++d) {
      // Ordinal 1 is day 366 after the origin (year 0 is a leap year). Vary the time of day too.
      const int32_t ms = static_cast<int32_t>((int64_t{ordinal} * 7919 + d * 104729) % 86'400'000);
      const int64_t count = (int64_t{ordinal} + d - 1 + 365) * kDay + ms;
      const Fields f = split(count);
      // Steps the weekday on from the first of the month: if that is a Saturday (6), day 3 gives
      // (5 + 2) % 7 + 1 = 1, a Monday, which is 2 in Date's numbering.
      const int32_t iso = (isoWeekday - 1 + d - 1) % 7 + 1;
      const int32_t weekday = iso % 7 + 1;  // ISO Monday 1 … Sunday 7 → Sunday 1 … Saturday 7
      // On the way back the whole time of day goes in as milliseconds, so fromFields must also
      // carry an ms argument far above 999.
      const bool ok = f.year == y && f.month == m && f.day == d && f.dayOfYear == yday + d - 1 &&
                      f.weekday == weekday &&
                      f.hour * 3'600'000 + f.minute * 60'000 + f.second * 1'000 + f.ms == ms &&
                      Date::fromFields(y, m, d, 0, 0, 0, ms) == count;
      // Only the first four mismatches are printed, but all are counted.
      if (!ok && ++mismatches < 5) ADD_FAILURE() << y << "-" << m << "-" << d;
      ++checked;
    }
  }
  // The read loop simply ends at missing or malformed output, so this exact count is what proves
  // that no day was left out.
  EXPECT_EQ(checked, 3'652'059u) << "every day of years 1 to 9999";
  EXPECT_EQ(mismatches, 0u);
}

TEST(Date, NegativeYearsKeepThe400YearCycle) {
  // 400 years of 365 days plus 97 leap days, which is exactly 20,871 weeks.
  constexpr int64_t kCycle = 146'097 * kDay;
  // Covers about 2,000 years on each side of the origin. A step of 13 days shares no factor with
  // 7, so the samples pass through all weekdays.
  for (int64_t day = -2'000 * 366; day < 2'000 * 366; day += 13) {
    // Adds 03:25:45.678, so that negative counts do not fall on exact day boundaries.
    const int64_t count = day * kDay + 12'345'678;
    const Fields a = split(count);
    const Fields b = split(count - kCycle);
    ASSERT_EQ(b.year, a.year - 400) << day;
    ASSERT_EQ(b.month, a.month);
    ASSERT_EQ(b.day, a.day);
    ASSERT_EQ(b.weekday, a.weekday) << "146,097 days are whole weeks";
    ASSERT_EQ(b.dayOfYear, a.dayOfYear);
    ASSERT_EQ(Date::fromFields(b.year, b.month, b.day, b.hour, b.minute, b.second, b.ms), count - kCycle);
  }
}

}  // namespace
}  // namespace vqt
