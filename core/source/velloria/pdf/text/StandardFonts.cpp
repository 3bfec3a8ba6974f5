/*
 * Recognises the fourteen standard fonts by name and gives their metrics and glyph widths. A
 * /BaseFont value becomes an index through the ordered candidate list, and that index then selects
 * a row of the metrics or width table. The name lookup reports an unknown font with
 * kNotStandardFont, while the table lookups fall back to index 4, Helvetica, for an index outside
 * 0..13.
 */
#include "velloria/pdf/text/StandardFonts.h"

#include <algorithm>

#include "velloria/pdf/text/FontTables.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {

struct Candidate {
  int32_t index;
  std::string_view name;
};

// In the order in which they are tried.
constexpr Candidate kCandidates[] = {
    {8, "Times-Roman"}, {8, "TimesNewRoman"}, {8, "TimesNewRomanPSMT"}, {8, "Times New Roman"},
    {9, "Times-Bold"}, {9, "TimesNewRoman,Bold"}, {9, "Times New Roman,Bold"},
    {10, "Times-Italic"}, {10, "TimesNewRoman,Italic"}, {10, "Times New Roman,Italic"},
    {11, "Times-BoldItalic"}, {11, "TimesNewRoman,BoldItalic"}, {11, "Times New Roman,BoldItalic"},
    {12, "Symbol"},
    {4, "Helvetica"}, {4, "Arial"},
    {5, "Helvetica-Bold"}, {5, "Arial,Bold"},
    {6, "Helvetica-Oblique"}, {6, "Arial,Italic"},
    {7, "Helvetica-BoldOblique"}, {7, "Arial,BoldItalic"},
    {0, "Courier"}, {0, "CourierNew"}, {0, "Courier New"},
    {1, "Courier-Bold"}, {1, "CourierNew,Bold"}, {1, "Courier New,Bold"},
    {2, "Courier-Oblique"}, {2, "CourierNew,Italic"}, {2, "Courier New,Italic"},
    {3, "Courier-BoldOblique"}, {3, "CourierNew,BoldItalic"}, {3, "Courier New,BoldItalic"},
    {13, "ZapfDingbats"},
};

// Rows follow the indices used in kCandidates, so row 0 belongs to Courier and row 13 to
// ZapfDingbats.
constexpr StandardFontMetrics kMetrics[14] = {
    {{-23, -250, 715, 805}, 629, -157},   {{-113, -250, 749, 801}, 629, -157},
    {{-27, -250, 849, 805}, 629, -157},   {{-57, -250, 869, 801}, 629, -157},
    {{-166, -225, 1000, 931}, 718, -207}, {{-170, -228, 1003, 962}, 718, -207},
    {{-170, -225, 1116, 931}, 718, -207}, {{-174, -228, 1114, 962}, 718, -207},
    {{-168, -218, 1000, 898}, 683, -217}, {{-168, -218, 1000, 935}, 683, -217},
    {{-169, -217, 1010, 883}, 683, -217}, {{-200, -218, 996, 921}, 683, -217},
    {{-180, -293, 1090, 1010}, 0, 0},     {{-1, -143, 981, 820}, 0, 0},
};

}  // namespace

int32_t GetStandardFontIndexForName(std::string_view name) {
  // The first match wins, so the list order decides between candidates: "Helvetica-B" begins both
  // the bold and the bold oblique name and gives 5, and "Times" gives 8. An empty name is a prefix
  // of the first candidate and also gives 8. A name longer than a candidate cannot match it, so
  // "Helvetica-Light" fits none.
  for (const Candidate& c : kCandidates) {
    // A prefix of a candidate matches it: at most n bytes are compared, stopping at its end.
    if (name.size() <= c.name.size() && c.name.substr(0, name.size()) == name) return c.index;
  }
  return kNotStandardFont;
}

int32_t GetStandardFontIndex(const store::Object& baseFont) {
  const store::Object v = baseFont.Resolved();
  // Names and strings are matched alike; other types, a missing value included, end in the error
  // below.
  if (v.IsName()) return GetStandardFontIndexForName(v.NameValue());
  if (v.IsString()) return GetStandardFontIndexForName(v.StringValue());
  ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "/BaseFont is neither a name nor a string");
}

const StandardFontMetrics& GetStandardFontMetrics(int32_t index) {
  return kMetrics[index >= 0 && index < 14 ? index : 4];
}

std::optional<uint16_t> GetStandardWidth(int32_t index, std::string_view glyphName) {
  const tables::WidthTable& table = tables::kStandardWidths[index >= 0 && index < 14 ? index : 4];
  const tables::GlyphWidth* end = table.entries + table.count;
  // The binary search needs each table's entries sorted by glyph name in string_view order, byte
  // by byte. An entry out of place could make present names seem missing.
  const tables::GlyphWidth* it = std::lower_bound(
      table.entries, end, glyphName,
      [](const tables::GlyphWidth& g, std::string_view n) { return std::string_view(tables::GlyphName(g.name)) < n; });
  // lower_bound stops at the first name not less than the one sought, which may be a different
  // glyph, so equality is tested too. An empty result lets callers tell an unknown glyph from one
  // whose width is 0.
  if (it == end || std::string_view(tables::GlyphName(it->name)) != glyphName) return std::nullopt;
  return it->width;
}

}  // namespace velloria::pdf::text
