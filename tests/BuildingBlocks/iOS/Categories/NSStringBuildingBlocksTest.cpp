/*
 * Checks path and string edits, the conversion between dates and UTC text, and the standard
 * folders. The path checks are tables of plain input and output. The date test changes the TZ
 * variable of the whole process, runs the same table in each zone and restores the variable at the
 * end.
 */
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

using mira::platform::Date;
using P = NSString_NSPathUtilities_BuildingBlocks;

namespace {

// Whole components are compared after both paths are standardized, so "/a/bc" does not start with
// "/a/b" although its text does. Case matters, and an empty prefix matches.
TEST(PathUtilitiesTest, PathStartsWithPath) {
  struct Case {
    const char* path;
    const char* prefix;
    bool starts;
  } cases[] = {
      {"/a/b/c", "/a/b", true},
      {"/a/b/c", "/a/b/c", true},
      {"/a/bc", "/a/b", false},
      {"/a/b", "/a/b/c", false},
      {"/A/b/c", "/a/b", false},
      {"/a/./b", "/a/b", true},
      {"/a/x/../b/c", "/a/b", true},
      {"/a//b/", "/a/b", true},
      {"/a/b", "", true},
      {"a/b", "/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(P::pathStartsWithPath(c.path, c.prefix), c.starts) << c.path << " " << c.prefix;
}

// The leading slash counts as component 0, so in "/a/b/c" index 2 is "b" and replacing index 0
// makes the path relative. An index past the end leaves the path as it is. Doubled and trailing
// slashes vanish when the path is put together again, so "a//b/" becomes "a/x".
TEST(PathUtilitiesTest, ComponentEdits) {
  struct Case {
    std::string got;
    const char* expected;
  } cases[] = {
      {P::stringByReplacingLastPathComponentWithComponent("/a/b/c.pdf", "d.pdf"), "/a/b/d.pdf"},
      {P::stringByReplacingLastPathComponentWithComponent("/c.pdf", "d.pdf"), "/d.pdf"},
      {P::stringByReplacingLastPathComponentWithComponent("c.pdf", "d.pdf"), "d.pdf"},
      {P::stringByReplacingPathComponentAtIndex("/a/b/c", 2, "x"), "/a/x/c"},
      {P::stringByReplacingPathComponentAtIndex("/a/b/c", 0, "x"), "x/a/b/c"},
      {P::stringByReplacingPathComponentAtIndex("/a/b/c", 4, "x"), "/a/b/c"},
      {P::stringByReplacingPathComponentAtIndex("a//b/", 1, "x"), "a/x"},
      // Only the argument itself is removed; a receiver that does not begin (end) with it, or is
      // shorter than it, is unchanged.
      {P::stringByDeletingPrefix("abcdef", "abc"), "def"},
      {P::stringByDeletingPrefix("abcdef", "xyz"), "abcdef"},
      {P::stringByDeletingPrefix("abc", "abcd"), "abc"},
      {P::stringByDeletingPrefix("abc", "abc"), ""},
      {P::stringByDeletingPrefix("äbc", "ä"), "bc"},
      {P::stringByDeletingPrefix("äbc", "x"), "äbc"},
      {P::stringByDeletingSuffix("file.pdf", ".pdf"), "file"},
      {P::stringByDeletingSuffix("file.pdf", "1234"), "file.pdf"},
      {P::stringByDeletingSuffix("ab", "abc"), "ab"},
      {P::stringByDeletingSuffix("abé", "é"), "ab"},
      {P::stringByStandardizingPath("/a/../../b/./c//"), "/b/c"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(PathUtilitiesTest, IntegralTimeStamp) {
  // The seconds become whole milliseconds, appended without a separator: 1.5 gives 1500, and the
  // 0.1234 below keeps only 123.
  EXPECT_EQ(P::stringByAppendingIntegralTimeStamp("x", 1.5), "x1500");
  EXPECT_EQ(P::stringByAppendingIntegralTimeStamp("", 1418600000.1234), "1418600000123");
  const std::string now = P::stringByAppendingCurrentIntegralTimeStamp("t");
  // A present time in milliseconds has 13 digits, so with the "t" in front the text is longer than
  // 13.
  EXPECT_GT(now.size(), 13u);
  EXPECT_FALSE(NSString_BuildingBlocks::stringWithCurrentTimeStamp().empty());
}

// The UTC text does not depend on the local time zone, also across its daylight-saving changes.
TEST(UTCDateTest, RoundTripsInEveryLocalTimeZone) {
  const char* saved = std::getenv("TZ");
  // Copied at once, since the text getenv points to may change when setenv is called. The pointer
  // itself serves later only to tell an unset variable from an empty one.
  const std::string savedTZ = saved ? saved : "";
  struct Case {
    const char* text;
    int64_t seconds;
  } cases[] = {
      {"2014-03-05T07:08:09", 1394003289},
      {"2026-03-29T00:30:00", 1774744200},  // Berlin changes at 01:00 UTC
      {"2026-03-29T01:30:00", 1774747800},
      {"2026-03-08T06:30:00", 1772951400},  // New York changes at 07:00 UTC
      {"2026-03-08T07:30:00", 1772955000},
      {"2026-11-01T05:30:00", 1793511000},
      {"2026-10-25T00:59:59", 1792889999},
  };
  // Both zones run the full table, so each moment near a change in one zone is an ordinary one in
  // the other. The first two March 29 rows lie 3600 seconds apart, although Berlin's clock goes
  // from 01:30 to 03:30 between them. tzset makes the C library take up the new TZ.
  for (const char* tz : {"Europe/Berlin", "America/New_York"}) {
    ::setenv("TZ", tz, 1);
    ::tzset();
    for (const Case& c : cases) {
      auto date = NSDate_BuildingBlocks::dateWithUTCDateString(c.text);
      ASSERT_TRUE(date) << c.text;
      EXPECT_EQ(int64_t(date->timeIntervalSince1970()), c.seconds) << c.text << " in " << tz;
      EXPECT_EQ(NSString_BuildingBlocks::utcDateStringWithDate(*date), c.text) << tz;
    }
  }
  // An empty TZ is not the same as none, so a variable that was unset is removed and not set to
  // "".
  if (saved)
    ::setenv("TZ", savedTZ.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(UTCDateTest, RejectsEmptyAndMismatchedText) {
  // Empty text and a null date are errors of the caller and throw. Text that merely does not fit
  // the pattern gives no value.
  EXPECT_THROW(NSDate_BuildingBlocks::dateWithUTCDateString(""), std::invalid_argument);
  EXPECT_THROW(NSString_BuildingBlocks::utcDateStringWithDate(nullptr), std::invalid_argument);
  // The whole text must fit: a missing time, a trailing Z or a space in place of the T is enough
  // to reject it.
  for (const char* text : {"2014-03-05", "2014-03-05T07:08:09Z", "2014-03-05 07:08:09", "garbage"})
    EXPECT_FALSE(NSDate_BuildingBlocks::dateWithUTCDateString(text)) << text;
}

TEST(StandardFoldersTest, AreStandardizedAndStable) {
  const std::string& docs = BBDocumentsDirectoryPath();
  EXPECT_FALSE(docs.empty());
  EXPECT_EQ(P::stringByStandardizingPath(docs), docs);
  // Both calls return the same string object, so a caller may keep the reference instead of
  // copying.
  EXPECT_EQ(&BBDocumentsDirectoryPath(), &docs);
  EXPECT_FALSE(BBApplicationSupportDirectoryPath().empty());
}

}  // namespace
