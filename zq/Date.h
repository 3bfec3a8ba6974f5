// Dates: the struct kind "Date", a signed 64-bit count of milliseconds since
// 0000-01-01T00:00:00 UTC of the proleptic Gregorian calendar (year 0 is the year before year 1;
// 1970-01-01 is 719,528 days after the origin).
#pragma once

#include <cstdint>

#include "zq/String.h"
#include "zq/StructDescriptor.h"
#include "zq/Value.h"

namespace vqt {

extern const StructDescriptor kDateDescriptor;

class Date : public Value {
 public:
  static constexpr int64_t kDayMs = 86'400'000;
  static constexpr int64_t kUnixEpochDays = 719'528;

  // A null holder.
  Date() noexcept = default;
  // A new "Date" value.
  explicit Date(int64_t milliseconds);

  // The value itself when it is a date, else null.
  static Date cast(const Value& v) noexcept;
  int64_t milliseconds() const noexcept;

  // Splits a count into calendar fields (floor division, so counts before year 0 work). Any
  // pointer may be null. Month 1–12, day 1–31, day of year 1–366, weekday 1 (Sunday) to 7.
  static void getComponents(int64_t milliseconds, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                            int32_t* minute, int32_t* second, int32_t* millisecond, int32_t* dayOfYear,
                            int32_t* weekday);
  // The count of calendar fields; no field is tested against its range, the arithmetic is 64-bit
  // and saturates at the ends of the 64-bit range.
  static int64_t fromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                            int32_t millisecond);

  // "Thu, 01 Jan 1970 00:00:00 GMT".
  static String toString(int64_t milliseconds);
  // Month "/" day "/" year without leading zeros: "5/6/2016".
  static String toShortDateString(int64_t milliseconds);
  // A W3C date-time ("2016-05-06T07:08:09.5+02:00", or any leading part of it from the year on)
  // as a count; absent fields take their defaults (1970-01-01, 12:00:00 UTC).
  static int64_t parseW3C(const String& text);
  // The current time as a W3C date-time in UTC: "2016-05-06T07:08:09Z".
  static String nowW3CString();

 private:
  explicit Date(Value v) noexcept : Value(std::move(v)) {}
};

}  // namespace vqt
