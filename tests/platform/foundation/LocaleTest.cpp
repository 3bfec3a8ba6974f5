/*
 * Compares text, date, number and sorting functions with fixed expectations, mostly as tables of
 * cases run through one loop. Locale and time zone are passed in explicitly, so the results do not
 * depend on the settings of the machine. The same instant, 1767323045 seconds after 1970, recurs
 * in several tests, which makes formatting, parsing and calendar fields comparable with each
 * other.
 */
#include "platform/foundation/Locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mira::platform {
namespace {

TEST(LocaleTest, TrimmingPunctuationAtBothEnds) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only the ends are trimmed, so the hyphen in "well-known" stays. Spaces and the dollar sign do
  // not count as punctuation. Guillemets, the long dash and the ellipsis take several bytes in
  // UTF-8, so trimming must go by characters, not bytes.
  for (const Case& c : {Case{"word,", "word"}, Case{"\"quoted.\"", "quoted"}, Case{"well-known", "well-known"},
                        Case{",.;!?", ""}, Case{"", ""}, Case{"  space ", "  space "},
                        Case{"\u00abguillemets\u00bb", "guillemets"}, Case{"\u2014dash\u2026", "dash"},
                        Case{"caf\u00e9!", "caf\u00e9"}, Case{"$5", "$5"}}) {
    EXPECT_EQ(stringByTrimmingPunctuation(c.in), c.out) << c.in;
  }
}

TEST(LocaleTest, DatePatternsInTimeZonesAndLocales) {
  const Date d(1767323045.0);  // 2026-01-02 03:04:05 UTC
  const struct {
    const char* pattern;
    const char* zone;
    const char* locale;
    const char* expected;
  } cases[] = {
      {"yyyy-MM-dd HH:mm:ss", "UTC", "en_US", "2026-01-02 03:04:05"},
      {"yyyy-MM-dd HH:mm", "Europe/Berlin", "en_US", "2026-01-02 04:04"},
      {"yyyy-MM-dd HH:mm", "America/New_York", "en_US", "2026-01-01 22:04"},
      {"MMM d, yyyy", "UTC", "en_US", "Jan 2, 2026"},
      {"d. MMMM yyyy", "UTC", "de_DE", "2. Januar 2026"},
      {"EEEE", "UTC", "fr_FR", "vendredi"},
  };
  for (const auto& c : cases) {
    DateFormatter f(c.pattern, c.zone, c.locale);
    EXPECT_EQ(f.stringFromDate(d), c.expected) << c.pattern << " " << c.zone;
    auto back = f.dateFromString(c.expected);
    // Only a pattern with seconds keeps the whole instant. The others lose part of it, so their
    // parsed result could not equal the date.
    if (std::string(c.pattern).find("ss") != std::string::npos) {
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, d);
    }
  }
  // Parsing is strict: month 13 does not roll over into the next year, and text left after the
  // date makes the whole string invalid.
  EXPECT_FALSE(DateFormatter("yyyy-MM-dd", "UTC", "en_US").dateFromString("2026-13-45"));
  EXPECT_FALSE(DateFormatter("yyyy-MM-dd", "UTC", "en_US").dateFromString("2026-01-02 trailing"));
}

TEST(LocaleTest, ISO8601) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"2026-01-02T03:04:05Z", 1767323045.0},
      {"2026-01-02T04:04:05+01:00", 1767323045.0},
      {"2026-01-01T22:04:05-0500", 1767323045.0},
      {"2026-01-02T03:04:05.25Z", 1767323045.25},
      {"2026-01-02", 1767312000.0},
      {"1969-12-31T23:59:59Z", -1.0},
      {"2024-02-29T00:00:00Z", 1709164800.0},
      {"2023-02-29", std::nullopt},
      {"2026-01-02T03:04:05", std::nullopt},
      {"2026-1-2", std::nullopt},
      {"2026-01-02T25:00:00Z", std::nullopt},
      {"2026-01-02T03:04:05Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = dateFromISO8601String(c.text);
    // Stops the test at a mismatch, so the expected value is only read below when it exists.
    ASSERT_EQ(d.has_value(), c.seconds.has_value()) << c.text;
    if (d) {
      EXPECT_DOUBLE_EQ(d->timeIntervalSince1970(), *c.seconds) << c.text;
    }
  }
  // The fraction is cut off, not rounded: 45.9 still gives second 05.
  EXPECT_EQ(ISO8601StringFromDate(Date(1767323045.9)), "2026-01-02T03:04:05Z");
}

TEST(LocaleTest, NumbersAndByteCounts) {
  const struct {
    uint64_t bytes;
    const char* expected;
  } cases[] = {
      {0, "Zero KB"},         {1, "1 byte"},          {999, "999 bytes"},        {1000, "1 KB"},
      {1499, "1 KB"},         {1500, "2 KB"},         {999499, "999 KB"},        {999500, "1 MB"},
      {1500000, "1.5 MB"},    {12345678, "12.3 MB"},  {1234567890, "1.23 GB"},   {1000000000000, "1 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(stringFromByteCount(c.bytes, "en_US"), c.expected) << c.bytes;
  EXPECT_EQ(stringFromByteCount(1500000, "de_DE"), "1,5 MB");
  EXPECT_EQ(stringFromNumber(1234567.891, 2, "en_US"), "1,234,567.89");
  EXPECT_EQ(stringFromNumber(1234567.891, 0, "de_DE"), "1.234.568");
}

TEST(LocaleTest, ComparisonAndIndexedSections) {
  EXPECT_LT(localizedCompare("apple", "Banana", "en_US"), 0);
  // Case makes no difference here, but accents do, as the next line shows.
  EXPECT_EQ(localizedCompare("resume", "RESUME", "en_US"), 0);
  EXPECT_LT(localizedCompare("resume", "r\xc3\xa9sum\xc3\xa9", "en_US"), 0);
  // This comparison reads digits as numbers, so 2 comes before 10. The plain one goes character by
  // character, where "2" sorts after "1".
  EXPECT_LT(localizedStandardCompare("File 2", "File 10", "en_US"), 0);
  EXPECT_GT(localizedCompare("File 2", "File 10", "en_US"), 0);

  IndexedCollation en("en_US");
  const auto& titles = en.sectionTitles();
  // 26 letters and a closing "#", which takes whatever belongs to no letter: digits, signs and the
  // empty string.
  ASSERT_EQ(titles.size(), 27u);
  EXPECT_EQ(titles.front(), "A");
  EXPECT_EQ(titles[25], "Z");
  EXPECT_EQ(titles.back(), "#");
  const struct {
    const char* s;
    const char* section;
  } cases[] = {{"apple", "A"}, {"Zebra", "Z"}, {"\xc3\x89mile", "E"}, {"42 things", "#"}, {"", "#"}, {"_x", "#"}};
  // The collation returns an index into the titles, not a title. An accented letter goes to its
  // base letter in English, so É falls under E.
  for (const auto& c : cases) EXPECT_EQ(titles[en.sectionForString(c.s)], c.section) << c.s;
  IndexedCollation sv("sv_SE");
  // In Swedish, Å is a letter of its own and needs its own section.
  EXPECT_NE(std::find(sv.sectionTitles().begin(), sv.sectionTitles().end(), "\xc3\x85"), sv.sectionTitles().end());
}

TEST(LocaleTest, PatternsICURefusesAndCalendarFields) {
  const struct {
    const char* pattern;
    bool valid;
  } patterns[] = {
      {"MM/dd/yyyy", true},       {"HH:mm", true},     {"dd-MMM-yy 'at' h a", true},
      {"MM/dd/yyyy ii", false},   {"yyyy j", false},   {"", true},
  };
  // Text in quotes is literal and may hold any letters, and an empty pattern is valid too.
  for (const auto& p : patterns) EXPECT_EQ(DateFormatter::isValidPattern(p.pattern), p.valid) << p.pattern;
  // Fields in a zone and back; fields past their range carry over.
  const Date d(1767323045.0);  // 2026-01-02 03:04:05 UTC
  EXPECT_EQ(componentsFromDate(d, "UTC"), (DateComponents{2026, 1, 2, 3, 4, 5}));
  EXPECT_EQ(componentsFromDate(d, "America/New_York"), (DateComponents{2026, 1, 1, 22, 4, 5}));
  EXPECT_EQ(dateFromComponents({2026, 1, 2, 3, 4, 5}, "UTC"), d);
  // January 32 becomes February 1. Building from fields is lenient in this way, unlike parsing
  // text.
  EXPECT_EQ(componentsFromDate(dateFromComponents({2026, 1, 32, 0, 0, 0}, "UTC"), "UTC"),
            (DateComponents{2026, 2, 1, 0, 0, 0}));
  EXPECT_EQ(daysInMonth(2024, 2), 29);
  // 2100 is divisible by 100 but not by 400, so it is no leap year.
  EXPECT_EQ(daysInMonth(2100, 2), 28);
  EXPECT_EQ(dateFieldOrder("yMd", "en_US"), "Mdy");
  // The letter j asks for the hour form usual in the locale; in German that is the 24-hour H.
  EXPECT_EQ(dateFieldOrder("jm", "de_DE"), "Hm");
}

}  // namespace
}  // namespace mira::platform
