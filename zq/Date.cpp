/*
 * Converts between a signed count of milliseconds and Gregorian calendar fields, and prints and
 * parses dates. Day 0 is 1 January of year 0, and the calendar rules run unchanged in both
 * directions from there. All the arithmetic rests on the 400-year cycle, after which the calendar
 * repeats exactly. getComponents takes a count apart and fromFields builds one; the printing and
 * parsing functions are layered on these two, and a Date value merely stores the count.
 */
#include "zq/Date.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "zq/StringBuffer.h"

namespace vqt {
namespace {

constexpr int64_t kDay = Date::kDayMs;
constexpr int64_t kCycleDays = 146'097;  // 400 years
constexpr int64_t kCycle = kCycleDays * kDay;
// Five cycles of 146,097 days, which fixes day 0 at the start of year 0.
constexpr int64_t k2000Days = 730'485;  // 2000-01-01, a Saturday

constexpr int32_t kDaysBefore[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Rounds towards minus infinity where C++ division rounds towards zero: -1 by 12 gives -1, not 0.
// Dates before day 0 depend on it.
template <class T>
T floorDiv(T a, T b) {
  const T q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool isLeap(int64_t y) {
  const int64_t a = y < 0 ? -y : y;
  return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
}

void dateDestroy(const StructDescriptor*, void*) {}

void dateCopy(const StructDescriptor*, void* to, const void* from) { std::memcpy(to, from, sizeof(int64_t)); }

void dateToString(Value* result, const StructDescriptor*, const void* payload) {
  int64_t ms;
  std::memcpy(&ms, payload, sizeof ms);
  *result = Date::toString(ms);
}

// Two digits for 0 to 9, "%d" otherwise.
void appendTwoDigits(StringBuffer& b, int32_t v) {
  if (v >= 0 && v <= 9) b.append('0');
  b.appendInt(v);
}

// The output is written only when both characters exist and are digits.
bool twoDigits(const char* s, size_t n, size_t at, int32_t& v) {
  if (at + 2 > n) return false;
  const char a = s[at], b = s[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  v = (a - '0') * 10 + (b - '0');
  return true;
}

// A separator followed by two digits at `at`.
bool field(const char* s, size_t n, size_t& at, char separator, int32_t& v) {
  // The position moves past the separator and digits only on success, so after a failure the
  // caller can try something else at the same place.
  if (at >= n || s[at] != separator || !twoDigits(s, n, at + 1, v)) return false;
  at += 3;
  return true;
}

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

const StructDescriptor kDateDescriptor = {sizeof(int64_t), "Date", dateDestroy, dateCopy, dateToString,
                                          nullptr, nullptr, nullptr, 0};

Date::Date(int64_t milliseconds) {
  std::memcpy(newStruct(kDateDescriptor, *this), &milliseconds, sizeof milliseconds);
}

Date Date::cast(const Value& v) noexcept { return v.isStruct(kDateDescriptor) ? Date(v) : Date(); }

int64_t Date::milliseconds() const noexcept {
  // A null date answers 0, the same as a date at the very start of year 0.
  int64_t ms = 0;
  if (isStruct(kDateDescriptor)) std::memcpy(&ms, structPayload(), sizeof ms);
  return ms;
}

void Date::getComponents(int64_t count, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                         int32_t* second, int32_t* millisecond, int32_t* dayOfYear, int32_t* weekday) {
  if (weekday) {
    // Days are counted from a Saturday and numbered from Sunday as 1. For 2000-01-01 the count is
    // 0, giving 6 + 1 = 7; the day before gives 6. Adding 7 after the remainder keeps negative
    // counts in range.
    const int64_t d = floorDiv(count, kDay) - k2000Days;
    *weekday = static_cast<int32_t>(((d + 6) % 7 + 7) % 7 + 1);
  }
  const int64_t c = floorDiv(count, kCycle);
  int64_t r = count % kCycle;  // count − c × cycle, without forming c × cycle (it may not fit)
  if (r < 0) r += kCycle;
  int64_t century;
  // A cycle opens with a leap year, so its first century has 36,525 days and the other three have
  // 36,524, which gives the limits 73,049 and 109,573.
  if (r < 36'525 * kDay) {
    century = 0;
  } else {
    if (r < 73'049 * kDay) {
      century = 1;
      r -= 36'525 * kDay;
    } else if (r < 109'573 * kDay) {
      century = 2;
      r -= 73'049 * kDay;
    } else {
      century = 3;
      r -= 109'573 * kDay;
    }
    // Years 100, 200 and 300 of a cycle have no leap day. Skipping a day number after their 365
    // days lets the four-year blocks below fit: day 365 becomes 366, which is the first day of
    // year 101.
    if (r >= 365 * kDay) r += kDay;
  }
  const int64_t b = r / (1'461 * kDay);
  r -= b * 1'461 * kDay;
  int64_t yearInCycle = 100 * century + 4 * b;
  // A block of 1,461 days starts with a year of 366 days, followed by three of 365.
  if (r >= 366 * kDay) {
    r -= 366 * kDay;
    const int64_t y = r / (365 * kDay);
    r -= y * 365 * kDay;
    yearInCycle += 1 + y;
  }
  const int64_t o = r / kDay;
  int64_t rest = r - o * kDay;
  if (hour) *hour = static_cast<int32_t>(rest / 3'600'000);
  rest %= 3'600'000;
  if (minute) *minute = static_cast<int32_t>(rest / 60'000);
  rest %= 60'000;
  if (second) *second = static_cast<int32_t>(rest / 1'000);
  if (millisecond) *millisecond = static_cast<int32_t>(rest % 1'000);
  // 64-bit milliseconds reach about 292 million years either way, so the year fits in 32 bits.
  const int64_t y = yearInCycle + 400 * c;
  if (year) *year = static_cast<int32_t>(y);
  // The table holds the days before each month. Day index 31 is not below the 31 days before
  // February, so the search stops at month 2 and the day is 31 - 31 + 1 = 1.
  const int32_t* before = kDaysBefore[isLeap(y) ? 1 : 0];
  int32_t m = 1;
  while (m < 12 && o >= before[m]) ++m;
  if (month) *month = m;
  if (day) *day = static_cast<int32_t>(o - before[m - 1] + 1);
  if (dayOfYear) *dayOfYear = static_cast<int32_t>(o + 1);
}

// Fields may lie outside their usual ranges, as each is added by its size: hour 24 is the next
// midnight, and day 0 is the last day of the month before.
int64_t Date::fromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                         int32_t millisecond) {
  // A month outside 1 to 12 carries into the year, so that the month tables are never read outside.
  const int64_t y = int64_t{year} + floorDiv<int64_t>(int64_t{month} - 1, 12);
  // The month becomes an index from 0 to 11. Month 0 gives index 11, December, with the year above
  // lowered by one.
  const int64_t m = int64_t{month} - 1 - 12 * floorDiv<int64_t>(int64_t{month} - 1, 12);
  const int64_t q = floorDiv<int64_t>(y, 400);
  const int64_t l = y - 400 * q;
  // Counts the leap years of the cycle before year l. For 101 the multiples of 4 from 0 to 100
  // number 26, less one for year 100, giving 25. Year 0 stays counted because it is a leap year.
  const int64_t leapDays = (l + 3) / 4 - (l == 0 ? 0 : (l - 1) / 100);
  const int64_t days = l * 365 + leapDays + kDaysBefore[isLeap(y) ? 1 : 0][m] + int64_t{day} - 1;
  // A 32-bit year can exceed what 64-bit milliseconds hold, so the sum is formed in 128 bits and
  // then held at the nearest limit instead of wrapping.
  const __int128 total = static_cast<__int128>(q) * kCycle + static_cast<__int128>(days) * kDay +
                         static_cast<__int128>(hour) * 3'600'000 + static_cast<__int128>(minute) * 60'000 +
                         static_cast<__int128>(second) * 1'000 + millisecond;
  if (total > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (total < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(total);
}

// The year is not padded: a count of 0 gives "Sat, 01 Jan 0 00:00:00 GMT".
String Date::toString(int64_t ms) {
  int32_t y, mo, d, h, mi, s, wd;
  getComponents(ms, &y, &mo, &d, &h, &mi, &s, nullptr, nullptr, &wd);
  StringBuffer b(64);
  b.append(kWeekdayNames[wd - 1]);
  b.append(", ");
  appendTwoDigits(b, d);
  b.append(' ');
  b.append(kMonthNames[mo - 1]);
  b.append(' ');
  b.appendInt(y);
  b.append(' ');
  appendTwoDigits(b, h);
  b.append(':');
  appendTwoDigits(b, mi);
  b.append(':');
  appendTwoDigits(b, s);
  b.append(" GMT");
  return b.toString();
}

String Date::toShortDateString(int64_t ms) {
  int32_t y, mo, d;
  getComponents(ms, &y, &mo, &d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  char text[48];
  // Three numbers, two slashes and the final zero need at most 36 bytes, so k is the length
  // actually written.
  const int k = std::snprintf(text, sizeof text, "%d/%d/%d", mo, d, y);
  return String(text, static_cast<size_t>(k));
}

// There is no failure result. Reading stops at the first field that does not match and the rest
// keep their defaults, so "2003-05" is noon on 1 May 2003, and text without four leading digits is
// noon on 1 January 1970.
int64_t Date::parseW3C(const String& text) {
  const char* s = text.c_str();
  const size_t n = text.length();
  int32_t year = 1970, month = 1, day = 1, hour = 12, minute = 0, second = 0, ms = 0;
  int64_t offset = 0;
  int32_t hi, lo;
  if (twoDigits(s, n, 0, hi) && twoDigits(s, n, 2, lo)) {
    year = hi * 100 + lo;
    size_t at = 4;
    int32_t v;
    bool zoneMayFollow = false;
    if (field(s, n, at, '-', v)) {
      month = clampTo(v, 1, 12);  // a month of 00 is taken as January
      if (field(s, n, at, '-', v)) {
        // The limit is 31 whatever the month; fromFields carries the excess, so "2003-02-31"
        // becomes 3 March.
        day = clampTo(v, 1, 31);  // a day of 00 is taken as the first
        if (field(s, n, at, 'T', v)) {
          hour = clampTo(v, 0, 23);
          if (field(s, n, at, ':', v)) {
            minute = clampTo(v, 0, 59);
            zoneMayFollow = true;  // hh:mm followed by a zone is a complete W3C time
            if (field(s, n, at, ':', v)) {
              second = clampTo(v, 0, 59);
              if (at < n && s[at] == '.') {
                // A separate index leaves the position on the dot when no digit follows, and then
                // no zone is read either.
                size_t k = at + 1;
                int32_t digits = 0, fraction = 0;
                for (; k < n && s[k] >= '0' && s[k] <= '9'; ++k) {
                  if (digits < 3) {
                    fraction = fraction * 10 + (s[k] - '0');
                    ++digits;
                  }  // digits past the milliseconds are passed over
                }
                if (digits > 0) {
                  // Scales to milliseconds by the digits kept: ".5" is 500, ".25" is 250 and
                  // ".1234" is 123.
                  ms = fraction * (digits == 1 ? 100 : digits == 2 ? 10 : 1);
                  at = k;
                }
              }
            }
          }
        }
      }
    }
    // With no signed zone, as with "Z", the offset stays 0 and the time is taken as UTC.
    if (zoneMayFollow && at < n && (s[at] == '+' || s[at] == '-')) {
      const bool negative = s[at] == '-';
      int32_t zh, zm = 0;
      if (twoDigits(s, n, at + 1, zh)) {
        zh = clampTo(zh, 0, 23);
        at += 3;
        if (field(s, n, at, ':', v)) zm = clampTo(v, 0, 59);
        offset = (int64_t{zh} * 60 + zm) * 60'000;
        if (negative) offset = -offset;
      }
    }
  }
  // The zone's lead over UTC is taken off, so 14:00+02:00 becomes 12:00.
  return fromFields(year, month, day, hour, minute, second, ms) - offset;
}

String Date::nowW3CString() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  // This form fills the caller's struct, where gmtime would use storage shared between threads.
  gmtime_r(&now, &t);
  StringBuffer b(64);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. The result has whole seconds
  // only.
  b.appendInt(t.tm_year + 1900);
  b.append('-');
  appendTwoDigits(b, t.tm_mon + 1);
  b.append('-');
  appendTwoDigits(b, t.tm_mday);
  b.append('T');
  appendTwoDigits(b, t.tm_hour);
  b.append(':');
  appendTwoDigits(b, t.tm_min);
  b.append(':');
  appendTwoDigits(b, t.tm_sec);
  b.append('Z');
  return b.toString();
}

}  // namespace vqt
