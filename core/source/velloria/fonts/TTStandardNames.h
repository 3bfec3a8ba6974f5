// Fixed name and code tables used by the TrueType program: the 258 standard Macintosh glyph
// names, MacRomanEncoding glyph names by code, and WinAnsiEncoding Unicode values by code.
#pragma once

#include <cstdint>

namespace velloria::fonts::parsers {

extern const char* const kTTMacGlyphNames[258];
// Glyph name of each MacRomanEncoding code; null where the encoding has none.
extern const char* const kTTMacRomanNames[256];
// WinAnsiEncoding code to Unicode, with the cmap lookup's adjustments (see TrueType.cpp).
extern const uint16_t kTTWinAnsiUnicode[256];

}  // namespace velloria::fonts::parsers
