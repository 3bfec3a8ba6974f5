// What a text-based field reads from its default appearance and its format scripts, and the
// default appearance it writes back when a script changes the text colour.
#include <gtest/gtest.h>

#include <cmath>

#include "forms/QorTextBasedFieldScripts.h"

namespace talvoreader {
namespace {

// Both the function name and the argument count decide the type. AFNumber_Format with first
// argument 2 has decimals when six arguments are given, but is a plain number with five. Likewise
// AFPercent_Format(2, 0) is a plain percent until a third argument follows, while
// AFPercent_Keystroke needs just two.
TEST(QorTextBasedFieldScripts, FormatTypesOfTheAfCalls) {
  const struct {
    const char* script;
    QorFieldFormatType type;
  } cases[] = {
      {"", kFormatNone},
      {"AFNumber_Format", kFormatNone},
      {"(1)", kFormatNone},
      {"AFNumber_Format)(", kFormatNone},
      {"AFNumber_Format(2, 0, 0, 0, \"\", true);", kFormatNumberWithDecimals},
      {"AFNumber_Format(0, 0, 0, 0, \"\", true);", kFormatNumber},
      {"AFNumber_Format(2, 0, 0, 0, true);", kFormatNumber},
      {"AFNumber_Keystroke(2,,0,0,0,\"\",true)", kFormatNumberWithDecimals},
      {"AFPercent_Keystroke(0, 0)", kFormatPercent},
      {"AFPercent_Keystroke(2, 0)", kFormatPercentWithDecimals},
      {"AFPercent_Format(2, 0)", kFormatPercent},
      {"AFPercent_Format(2, 0, 1)", kFormatPercentWithDecimals},
      {"AFSpecial_Format(0)", kFormatZipCode},
      {"AFSpecial_Keystroke(1)", kFormatZipCodePlus4},
      {"AFSpecial_Format(2)", kFormatPhoneNumber},
      {"AFSpecial_Format( 2)", kFormatOtherSpecial},
      {"AFSpecial_Format(3);", kFormatSocialSecurityNumber},
      {"AFDate_FormatEx(\"mm/dd/yyyy\");", kFormatDate},
      {"AFTime_Keystroke(0)", kFormatTime},
      {"afdate_formatex(\"x\")", kFormatOther},
      {" AFDate_FormatEx(\"x\")", kFormatOther},
      {"event.value = util.printx(\"999\", event.value)", kFormatOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Matching is case-sensitive and starts at the first character, so a leading space or a
    // lower-case name gives kFormatOther. Text with no "(" followed later by ")" gives
    // kFormatNone.
    EXPECT_EQ(formatTypeOfScript(c.script), c.type);
  }
  // The arguments run from the first "(" to the last ")", which keeps nested parentheses whole.
  EXPECT_EQ(getScriptArguments("f(a(b)c)d"), "a(b)c");
  EXPECT_EQ(getScriptArguments(")("), "");
  // Each pair is a raw format type and its expected keyboard type, so renumbering
  // QorFieldFormatType changes what these pairs check.
  const int keyboards[][2] = {{1, 2}, {4, 2}, {5, 0}, {7, 4}, {9, 5}, {10, 4}, {11, 0}, {12, 0}, {99, 0}};
  for (const auto& k : keyboards) EXPECT_EQ(keyboardTypeForFormat(QorFieldFormatType(k[0])), k[1]) << k[0];
}

// Month and minute letters trade case: in "mm/dd/yyyy h:MM tt" the month mm becomes MM, the
// minutes MM become mm, and tt becomes a. Hour letters keep their case, because H and h differ in
// meaning.
TEST(QorTextBasedFieldScripts, DatePatternsInThePlatformLetters) {
  const struct {
    const char* script;
    const char* function;
    const char* pattern;
  } cases[] = {
      {"AFDate_FormatEx(\"dd-mmm-yyyy HH:MM\");", "AFDate_FormatEx", "dd-MMM-yyyy HH:mm"},
      {"AFDate_FormatEx(\"mm/dd/yyyy h:MM tt\");", "AFDate_FormatEx", "MM/dd/yyyy h:mm a"},
      {"AFDate_KeystrokeEx(\"W\");", "AFDate_KeystrokeEx", "m"},
      {"AFDate_FormatEx(\"yyyy\"); ", "AFDate_FormatEx", "yyyy\""},
      {"AFDate_FormatEx(\"\");", "AFDate_FormatEx", ""},
      {"AFDate_FormatEx(\"", "AFDate_FormatEx", ""},
      {"AFDate_KeystrokeEx(\"mm\");", "AFDate_FormatEx", ""},
      {"", "AFDate_FormatEx", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // A script that calls a different function from the one asked for yields an empty pattern.
    EXPECT_EQ(extractDateFormat(c.script, c.function), c.pattern);
  }
}

TEST(QorTextBasedFieldScripts, DefaultAppearanceTokensAndColours) {
  using V = std::vector<std::string>;
  EXPECT_EQ(splitDefaultAppearance("0 g /Helv 12 Tf"), (V{"0", "g", "/Helv", "12", "Tf"}));
  EXPECT_EQ(splitDefaultAppearance("/Helv\n12\tTf\r\n1 0 0\frg"), (V{"/Helv", "12", "Tf", "1", "0", "0", "rg"}));
  // The explicit length 3 is needed: built from the bare literal, the view would end at the NUL
  // and never reach "b".
  EXPECT_EQ(splitDefaultAppearance(std::string_view("a\0b", 3)), (V{"a", "b"}));
  const struct {
    const char* token;
    double value;
  } numbers[] = {{"12", 12}, {"1.5x", 1.5}, {".5", 0.5}, {"-3", -3}, {"abc", 0}, {"-", 0}, {".", 0}, {"1e5", 1}};
  // Only the leading digits, sign and point count, so "1e5" reads as 1. Exponents are not
  // understood, which limits how colours may be written.
  for (const auto& n : numbers) EXPECT_EQ(leadingNumber(n.token), n.value) << n.token;

  // The vector's size tells gray (1) from RGB (3), and empty means no usable colour. The last
  // operator wins, and a component of 1.5 reads as 0, not 1.
  const struct {
    const char* da;
    std::vector<float> colour;
  } colours[] = {
      {"0 g /Helv 12 Tf", {0}},
      {"/Helv 12 Tf\n0.2\t0.4\n0.6 rg", {0.2f, 0.4f, 0.6f}},
      {"1.5 0 0 rg", {0, 0, 0}},
      {"0.5 g 0 0 1 rg", {0, 0, 1}},
      {"/Helv 12 Tf", {}},
      {"g", {}},
  };
  for (const auto& c : colours) EXPECT_EQ(colorOfDefaultAppearance(c.da), c.colour) << c.da;
}

// Only the last colour is replaced, so an earlier "0 g" stays. With no colour the new one is
// appended, and with no appearance at all "/Helv 0 Tf" is supplied first.
TEST(QorTextBasedFieldScripts, ColourRewritesOfTheDefaultAppearance) {
  const struct {
    std::optional<std::string> da;
    const char* colour;
    const char* result;
  } cases[] = {
      {"/Helv 0 Tf 0 g", "0.5 g", "/Helv 0 Tf 0.5 g"},
      {std::nullopt, "0.5 g", "/Helv 0 Tf 0.5 g"},
      {"  /Helv 0 Tf 0 g  ", "0 g", "/Helv 0 Tf 0 g"},
      {"0 g /Helv 9 Tf 1 0 0 rg", "0 0 1 rg", "0 g /Helv 9 Tf 0 0 1 rg"},
      {"/Helv 9 Tf", "1 g", "/Helv 9 Tf 1 g"},
      {"/Helv  9 Tf 1  0 rg", "0 1 0 rg", "/Helv  9 Tf 0 1 0 rg"},
      {"/Helv 9 Tf\n1 0 0 rg", "0 g", "/Helv 9 Tf 0 g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.da.value_or("(none)"));
    EXPECT_EQ(replaceColorInDefaultAppearance(c.da, c.colour), c.result);
  }
  const struct {
    float value;
    const char* text;
  } numbers[] = {{0.00001f, "0.00001"}, {0.5f, "0.5"}, {1, "1"}, {0, "0"}, {2, "1"}, {-1, "0"}, {NAN, "0"}};
  // Small values need fixed notation: "1e-05" would be read back as 1. Out-of-range values are
  // clamped here, and NAN becomes 0.
  for (const auto& n : numbers) EXPECT_EQ(formatColorComponent(n.value), n.text) << n.value;
  // What is written reads back as the colour asked for.
  const std::string written = replaceColorInDefaultAppearance(std::string("/Helv 0 Tf 0 g"),
                                                              formatColorComponent(0.00001f) + " 0 1 rg");
  const std::vector<float> back = colorOfDefaultAppearance(written);
  // Stops the test before the indexing below if the colour did not parse as RGB.
  ASSERT_EQ(back.size(), 3u) << written;
  EXPECT_NEAR(back[0], 0.00001f, 1e-9);
  EXPECT_EQ(back[2], 1.0f);
}

}  // namespace
}  // namespace talvoreader
