/*
 * Parses and rewrites the small strings that steer a text field, without keeping any state between
 * calls. One group reads a form script: getScriptArguments isolates the arguments of a call,
 * formatTypeOfScript classifies the call by its name and arguments, and keyboardTypeForFormat
 * turns that class into a keyboard, while extractDateFormat and convertDateFormat produce a date
 * pattern. The other group works on default appearance strings, where colorOfDefaultAppearance
 * reads the colour and replaceColorInDefaultAppearance writes a new one. Malformed input leads to
 * a fallback value, not an error.
 */
#include "forms/QorTextBasedFieldScripts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace talvoreader {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Empty parts are dropped, which matters to callers that count arguments: "2,,0" gives two parts.
// A quoted empty string still counts, because its two quote characters remain.
std::vector<std::string> splitAtComma(std::string_view s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t end = std::min(s.find(',', start), s.size());
    if (end > start) parts.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The integer at the start of a text (white space before it skipped), 0 when there is none.
long leadingInteger(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && isPdfWhiteSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long n = 0;
  // The cap is applied after each digit, so a long run of digits stays at 1000000 and n * 10
  // cannot overflow. Reading stops at the first other character: "12ab" gives 12.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = std::min(n * 10 + (s[i] - '0'), 1000000L);
  return negative ? -n : n;
}

// Out-of-range values become 0 and are not clamped to the nearer end, so 1.5 reads as 0.
// formatColorComponent, used for writing, does clamp, and gives "1" for the same value.
float unitComponent(double v) { return std::isfinite(v) && v >= 0 && v <= 1 ? float(v) : 0.0f; }

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isPdfWhiteSpace(s[b])) ++b;
  while (e > b && isPdfWhiteSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

int keyboardTypeForFormat(QorFieldFormatType type) {
  switch (type) {
    case kFormatNumber:
    case kFormatNumberWithDecimals:
    case kFormatPercent:
    case kFormatPercentWithDecimals: return 2;
    case kFormatZipCode:
    case kFormatZipCodePlus4:
    case kFormatSocialSecurityNumber: return 4;
    case kFormatPhoneNumber: return 5;
    // Dates, times and other special formats keep the default keyboard, as do fields without a
    // format.
    default: return 0;
  }
}

// Taking the last ")" keeps nested parentheses inside the result: "f(a(b), c);" gives "a(b), c".
std::string getScriptArguments(std::string_view script) {
  const size_t open = script.find('('), close = script.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close) return {};
  return std::string(script.substr(open + 1, close - open - 1));
}

QorFieldFormatType formatTypeOfScript(std::string_view script) {
  if (script.empty()) return kFormatNone;
  const size_t open = script.find('('), close = script.rfind(')');
  if (open == std::string_view::npos || open == 0 || close == std::string_view::npos || open >= close)
    return kFormatNone;
  // Everything before the first "(" is the name, and it must match exactly, so even a leading
  // space makes the result kFormatOther.
  const std::string_view name = script.substr(0, open);
  const std::string args = getScriptArguments(script);
  if (name == "AFNumber_Format" || name == "AFNumber_Keystroke") {
    const auto parts = splitAtComma(args);
    if (parts.size() != 6) return kFormatNumber;
    // The first argument is the number of decimals. AFNumber_Format(2, 0, 0, 0, "", true) has six
    // parts and starts with 2, so it is a number with decimals; with 0 or a negative count it is a
    // plain number.
    return leadingInteger(parts[0]) < 1 ? kFormatNumber : kFormatNumberWithDecimals;
  }
  if (name == "AFPercent_Format" || name == "AFPercent_Keystroke") {
    const auto parts = splitAtComma(args);
    // The format call is expected to have one argument more than the keystroke call; any other
    // count falls back to the plain percent type.
    const size_t expected = name == "AFPercent_Format" ? 3 : 2;
    if (parts.size() != expected) return kFormatPercent;
    return leadingInteger(parts[0]) < 1 ? kFormatPercent : kFormatPercentWithDecimals;
  }
  if (name == "AFSpecial_Format" || name == "AFSpecial_Keystroke") {
    // The argument text is compared as it stands, without trimming.
    if (args == "0") return kFormatZipCode;
    if (args == "1") return kFormatZipCodePlus4;
    if (args == "2") return kFormatPhoneNumber;
    if (args == "3") return kFormatSocialSecurityNumber;
    return kFormatOtherSpecial;
  }
  if (name == "AFDate_FormatEx" || name == "AFDate_KeystrokeEx") return kFormatDate;
  if (name == "AFTime_Format" || name == "AFTime_Keystroke") return kFormatTime;
  return kFormatOther;
}

std::string extractDateFormat(std::string_view script, std::string_view functionName) {
  if (script.empty() || functionName.empty() || !startsWith(script, functionName)) return {};
  // The prefix covers the name, the "(" and the opening quote; the suffix covers the closing
  // quote, ")" and ";". They are cut by count and not checked, so the script has to end in exactly
  // those three characters. AFDate_FormatEx("mm/dd/yyyy"); has 30 characters: 17 in front and 3
  // behind leave the 10 of the pattern, returned as MM/dd/yyyy.
  const size_t prefix = functionName.size() + 2, suffix = 3;
  // Without this check the subtraction below would wrap round for a short script.
  if (script.size() < prefix + suffix) return {};
  return convertDateFormat(script.substr(prefix, script.size() - prefix - suffix));
}

std::string convertDateFormat(std::string_view pattern) {
  std::string s(pattern);
  // W holds the place of the minutes while the months change case; two direct replacements would
  // merge both letters. "mm/dd HH:MM tt" becomes "mm/dd HH:WW tt", "MM/dd HH:WW tt", "MM/dd HH:mm
  // tt" and finally "MM/dd HH:mm a". The pattern must not contain a W of its own.
  std::replace(s.begin(), s.end(), 'M', 'W');
  std::replace(s.begin(), s.end(), 'm', 'M');
  std::replace(s.begin(), s.end(), 'W', 'm');
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 't' && i + 1 < s.size() && s[i + 1] == 't') {
      out += 'a';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool isPdfWhiteSpace(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::vector<std::string> splitDefaultAppearance(std::string_view da) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < da.size()) {
    while (i < da.size() && isPdfWhiteSpace(da[i])) ++i;
    const size_t start = i;
    while (i < da.size() && !isPdfWhiteSpace(da[i])) ++i;
    if (i > start) tokens.emplace_back(da.substr(start, i - start));
  }
  return tokens;
}

// The prefix is scanned by hand so that strtod sees only a sign, digits and one point. Exponents,
// hexadecimal and words such as "inf" are therefore not read: "1e5" gives 1.
double leadingNumber(std::string_view token) {
  size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  const size_t digitsStart = i;
  bool point = false;
  for (; i < token.size(); ++i) {
    if (token[i] >= '0' && token[i] <= '9') continue;
    if (token[i] == '.' && !point) {
      point = true;
      continue;
    }
    break;
  }
  // A sign alone or a lone point has no digits and counts as no number.
  if (i == digitsStart || (i == digitsStart + 1 && point)) return 0;
  const double v = std::strtod(std::string(token.substr(0, i)).c_str(), nullptr);
  return std::isfinite(v) ? v : 0;
}

std::string formatColorComponent(float value) {
  const double v = std::isfinite(value) ? std::clamp(double(value), 0.0, 1.0) : 0.0;
  char buf[32];
  // Nine decimals hide the rounding of a float: 0.00001f is slightly less than 0.00001 but prints
  // as 0.000010000, which the trimming below shortens to "0.00001". For zero, the trimming stops
  // at the point, leaving "0".
  std::snprintf(buf, sizeof buf, "%.9f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s.empty() || s == "-0" ? "0" : s;
}

std::string replaceColorInDefaultAppearance(const std::optional<std::string>& da, std::string_view color) {
  const std::string current = da ? trimmed(*da) : std::string("/Helv 0 Tf 0 g");
  const std::string colour = trimmed(color);
  std::vector<std::string> tokens;
  size_t start = 0;
  for (size_t i = 0; i <= current.size(); ++i) {
    if (i == current.size() || isPdfWhiteSpace(current[i])) {
      tokens.emplace_back(current.substr(start, i - start));
      start = i + 1;
    }
  }
  // A from equal to the token count means that no operator has been found; it also ends both loops
  // at the first hit. The range from first operand to operator includes both ends.
  size_t from = tokens.size(), to = 0;
  for (size_t i = 3; i < tokens.size() && from == tokens.size(); ++i)
    if (tokens[i] == "rg") from = i - 3, to = i;
  for (size_t i = 1; i < tokens.size() && from == tokens.size(); ++i)
    if (tokens[i] == "g") from = i - 1, to = i;
  if (from == tokens.size()) return current.empty() ? colour : current + " " + colour;
  // The new colour takes the place of the old one, so operators after it are kept. "/Helv 12 Tf 0
  // 0 1 rg" with "1 0 0 rg" has its operator at index 6 and operands from 3, which gives "/Helv 12
  // Tf 1 0 0 rg".
  std::vector<std::string> replaced(tokens.begin(), tokens.begin() + long(from));
  for (const std::string& t : splitDefaultAppearance(colour)) replaced.push_back(t);
  replaced.insert(replaced.end(), tokens.begin() + long(to) + 1, tokens.end());
  std::string out;
  // Each token is followed by one space, so an empty token brings back the double space it came
  // from; tabs and line ends become spaces.
  for (const std::string& t : replaced) out += t + " ";
  return trimmed(out);
}

// Each operator with enough tokens before it overwrites the earlier result. The length tells the
// caller the colour space: one component for grey, three for RGB.
std::vector<float> colorOfDefaultAppearance(std::string_view da) {
  const std::vector<std::string> tokens = splitDefaultAppearance(da);
  std::vector<float> colour;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (startsWith(tokens[i], "rg") && i >= 3) {
      colour = {unitComponent(leadingNumber(tokens[i - 3])), unitComponent(leadingNumber(tokens[i - 2])),
                unitComponent(leadingNumber(tokens[i - 1]))};
    } else if (startsWith(tokens[i], "g") && i >= 1) {
      colour = {unitComponent(leadingNumber(tokens[i - 1]))};
    }
  }
  return colour;
}

}  // namespace talvoreader
