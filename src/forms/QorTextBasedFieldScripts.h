// The text a text-based field reads and writes besides its value: the default appearance ("DA")
// string, the AF function calls of its format and keystroke scripts, and their date patterns.
// Pure functions over strings, shared by the field and the script objects.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoreader {

// What the format script says the field holds.
enum QorFieldFormatType : int {
  kFormatNone = 0,
  kFormatNumber = 1,
  kFormatNumberWithDecimals = 2,
  kFormatPercent = 3,
  kFormatPercentWithDecimals = 4,
  kFormatDate = 5,
  kFormatTime = 6,
  kFormatZipCode = 7,
  kFormatZipCodePlus4 = 8,
  kFormatPhoneNumber = 9,
  kFormatSocialSecurityNumber = 10,
  kFormatOtherSpecial = 11,
  kFormatOther = 12,
};

// The keyboard a text view offers for a format type: 2 numbers and punctuation, 4 number pad,
// 5 phone pad, 0 the default.
int keyboardTypeForFormat(QorFieldFormatType type);

// The text between a script's first "(" and its last ")"; empty when they are missing or out of
// order.
std::string getScriptArguments(std::string_view script);
// The format type of a script's AF call (an empty script: none).
QorFieldFormatType formatTypeOfScript(std::string_view script);
// The date pattern of a script that begins with `functionName` (the quoted argument of the call),
// in the platform's date-format letters; empty when the script has no such call.
std::string extractDateFormat(std::string_view script, std::string_view functionName);
// Form-script date letters to the platform's: months and minutes swap letters, "tt" becomes "a".
std::string convertDateFormat(std::string_view pattern);

// PDF white space: NUL, tab, line feed, form feed, carriage return and space.
bool isPdfWhiteSpace(char c);
// Tokens between runs of white space (no empty tokens).
std::vector<std::string> splitDefaultAppearance(std::string_view da);
// The longest numeric prefix of a token as a number (optional sign, digits, one point); 0 when
// there is none.
double leadingNumber(std::string_view token);

// A colour component as the document writes numbers: fixed notation, up to nine decimals, no
// trailing zeros ("0.00001", "0.5", "1").
std::string formatColorComponent(float value);

// The default appearance with its colour operator replaced by `color` ("r g b rg" or "g g"): the
// first "rg" with three operands before it, else the first "g" with one. Without a colour operator
// the colour is appended; without a default appearance one naming /Helv at automatic size is made.
// Tokens are split at every white-space character without merging, so empty tokens (two spaces)
// stay in place and count among the operands.
std::string replaceColorInDefaultAppearance(const std::optional<std::string>& da, std::string_view color);

// The colour a default appearance sets, as the field reads it: the last "rg" or "g" operator wins,
// components outside 0 to 1 read as 0. Empty when none is set.
std::vector<float> colorOfDefaultAppearance(std::string_view da);

}  // namespace talvoreader
