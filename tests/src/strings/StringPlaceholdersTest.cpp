#include "strings/StringPlaceholders.h"

#include <gtest/gtest.h>

namespace talvoreader {
namespace {

TEST(StringPlaceholders, NamedTokens) {
  struct Case {
    const char* text;
    const char* token;
    const char* value;
    const char* expected;
  } cases[] = {
      {"$DATE$ · $SIZE$", "$DATE$", "Today", "Today · $SIZE$"},
      {"$NAME$ and $NAME$", "$NAME$", "Ann", "Ann and Ann"},             // every occurrence
      {"$STATUS$ / $STATUS$", "$STATUS$", "On", "On / $STATUS$"},        // only the first
      {"Nothing to fill", "$FILE_NAME$", "a.pdf", "Nothing to fill"},    // unchanged
      {"IDS_OUTBOX_LABEL", "$NUM_FILES$", "3", "IDS_OUTBOX_LABEL"},      // a missing entry shows its key
      {"$A$$A$", "$A$", "$A$", "$A$$A$"},                                // values are not searched again
      {"« $FILE_NAME$ »", "$FILE_NAME$", "Été 東京.pdf", "« Été 東京.pdf »"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceStringToken(c.text, c.token, c.value), c.expected) << c.text;
}

TEST(StringPlaceholders, OnePositionalArgument) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Sending %@", "Sending X"},
      {"%@ %@", "X %@"},                       // the second stays as text
      {"%s then %d", "X then %d"},
      {"%1$@!", "X!"},
      {"%ld and %lu", "X and %lu"},
      {"100%% of %@", "100% of X"},
      {"%n %x %@ %", "%n %x X %"},             // nothing else is interpreted
      {"no specifier", "no specifier"},
      {"%%@", "%@"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatStringArgument(c.text, "X"), c.expected) << c.text;
  // The argument is inserted as text, never read as a format.
  EXPECT_EQ(FormatStringArgument("Find “%@”", "%s%n%@"), "Find “%s%n%@”");
}

TEST(StringPlaceholders, IntegersFollowTheLocalesGrouping) {
  EXPECT_EQ(FormatStringArgument("Page %d", int64_t{1234567}, "en_US"), "Page 1,234,567");
  EXPECT_EQ(FormatStringArgument("Seite %d", int64_t{1234567}, "de_DE"), "Seite 1.234.567");
  EXPECT_EQ(FormatStringArgument("%@ replies", int64_t{12}, "en_US"), "12 replies");
  EXPECT_EQ(FormatStringArgument("%d%%", int64_t{-5}, "en_US"), "-5%");
}

}  // namespace
}  // namespace talvoreader
