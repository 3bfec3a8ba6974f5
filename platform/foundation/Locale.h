// Locale services over ICU: preferred languages, date formatting with patterns and time zones,
// ISO 8601, numbers and byte counts, localized comparison and the indexed collation of the file
// lists (section titles and the section of a string).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace mira::platform {

class Locale {
 public:
  // The user's languages as tags ("de-DE"), most preferred first; "en" when none is set.
  static std::vector<std::string> preferredLanguages();
  // The identifier of the current locale ("de_DE"; "en_US" when none is set).
  static std::string currentLocaleIdentifier();
};

// Formats and parses dates with a pattern ("yyyy-MM-dd HH:mm") in a time zone ("UTC",
// "Europe/Berlin"; the system's when empty) and locale (the current one when empty).
class DateFormatter {
 public:
  DateFormatter(const std::string& pattern, const std::string& timeZone = {}, const std::string& locale = {});
  ~DateFormatter();
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;

  // Whether ICU takes `pattern` as a date pattern (the formatter falls back to
  // "yyyy-MM-dd HH:mm:ss" for one it refuses).
  static bool isValidPattern(const std::string& pattern);

  std::string stringFromDate(const Date& date) const;
  // nullopt when `text` does not match the pattern as a whole.
  std::optional<Date> dateFromString(std::string_view text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The calendar fields of a date (Gregorian; month 1 to 12, hour 0 to 23).
struct DateComponents {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  friend bool operator==(const DateComponents&, const DateComponents&) = default;
};
// The fields of `date` in a time zone (the system's when empty).
DateComponents componentsFromDate(const Date& date, const std::string& timeZone = {});
// The date of the fields in a time zone; fields past their range carry over (January 32 is
// February 1).
Date dateFromComponents(const DateComponents& components, const std::string& timeZone = {});
int daysInMonth(int year, int month);
// The fields of the locale's pattern for a skeleton ("yMd", "jm") in the order the locale writes
// them, one letter each: y, M, d, h (12 hours), H (24 hours), m, a (the day period).
std::string dateFieldOrder(const std::string& skeleton, const std::string& locale = {});

// The platform's date and time styles.
enum class DateStyle { None, Short, Medium, Long, Full };
// The date as the locale (the current one when empty) writes it in the system's time zone, the date
// part and the time part each in its style (None leaves a part out).
std::string localizedStringFromDate(const Date& date, DateStyle dateStyle, DateStyle timeStyle,
                                    const std::string& locale = {});

// "2026-01-02T03:04:05Z", with optional fractional seconds and a zone of Z or ±hh:mm / ±hhmm; a
// date alone ("2026-01-02") is midnight UTC. nullopt for anything else.
std::optional<Date> dateFromISO8601String(std::string_view text);
// "2026-01-02T03:04:05Z" (UTC, whole seconds).
std::string ISO8601StringFromDate(const Date& date);

// A number with at most `maxFractionDigits` digits after the separator, grouped, in `locale`.
std::string stringFromNumber(double value, int maxFractionDigits = 3, const std::string& locale = {});

// A byte count in the file style (decimal units): "Zero KB", "1 byte", "999 bytes", "2 KB",
// "1.5 MB", "1.23 GB".
std::string stringFromByteCount(uint64_t bytes, const std::string& locale = {});

// Compares by the locale's collation, ignoring case and accents at the first levels: -1, 0 or 1.
int localizedCompare(std::string_view a, std::string_view b, const std::string& locale = {});
// The same, with digit runs compared as numbers ("File 2" before "File 10").
int localizedStandardCompare(std::string_view a, std::string_view b, const std::string& locale = {});

// Whether `text` holds `search` when case and accents are ignored ("Résumé" holds "SUME"); an empty
// search text is found nowhere.
bool containsStringIgnoringCaseAndDiacritics(std::string_view text, std::string_view search);

// `text` without the punctuation characters (Unicode categories P*) at its two ends; text that is
// only punctuation gives the empty string. Malformed UTF-8 is kept as it is.
std::string stringByTrimmingPunctuation(std::string_view text);

// The sections of an alphabetical list: one per letter of the locale's alphabet, then "#" for
// everything else.
class IndexedCollation {
 public:
  explicit IndexedCollation(const std::string& locale = {});
  ~IndexedCollation();
  IndexedCollation(const IndexedCollation&) = delete;
  IndexedCollation& operator=(const IndexedCollation&) = delete;

  const std::vector<std::string>& sectionTitles() const;
  size_t sectionForString(std::string_view s) const;
  // The titles of the section index: the section titles, each naming the section of its position.
  const std::vector<std::string>& sectionIndexTitles() const { return sectionTitles(); }
  size_t sectionForSectionIndexTitleAtIndex(size_t index) const { return index; }
  // The order in which the locale sorts: -1, 0 or 1 (case and accents count at the last levels).
  int compare(std::string_view a, std::string_view b) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mira::platform
