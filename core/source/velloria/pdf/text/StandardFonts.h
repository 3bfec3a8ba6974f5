// The fourteen standard fonts: recognising them by /BaseFont and their built-in metrics.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "velloria/objectstore/Object.h"

namespace velloria::pdf::text {

// 0 Courier .. 3 Courier-BoldOblique, 4 Helvetica .. 7, 8 Times-Roman .. 11, 12 Symbol,
// 13 ZapfDingbats; kNotStandardFont for any other name.
inline constexpr int32_t kNotStandardFont = 14;
inline constexpr int32_t kSymbolFont = 12;
inline constexpr int32_t kZapfDingbatsFont = 13;

struct StandardFontMetrics {
  int16_t bbox[4];  // left, bottom, right, top
  int16_t ascent;
  int16_t descent;
};

// /BaseFont (a name or a string, else error 2) matches the first candidate (aliases included)
// whose leading bytes equal all of its bytes.
int32_t GetStandardFontIndex(const store::Object& baseFont);
int32_t GetStandardFontIndexForName(std::string_view name);

// Bounding box, ascent and descent of a standard font; an index outside 0..13 gives Helvetica's.
const StandardFontMetrics& GetStandardFontMetrics(int32_t index);

// Advance width (thousandths of an em) of a glyph of a standard font, from the URW metrics; an
// index outside 0..13 uses Helvetica's table. nullopt when the font has no such glyph.
std::optional<uint16_t> GetStandardWidth(int32_t index, std::string_view glyphName);

}  // namespace velloria::pdf::text
