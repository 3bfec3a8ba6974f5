// Advance widths of the 256 codes of a simple font, in text space.
#pragma once

#include <array>
#include <cstdint>

#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::text {

using SimpleWidthTable = std::array<float, 256>;

// From /Widths, /FirstChar and /LastChar (all required, error 2 otherwise). LastChar is cut to the
// last code that /Widths covers; FirstChar and the result must lie in 0..255 with
// FirstChar <= LastChar (error 2). Codes outside the range get `defaultWidth`. With a scale of
// exactly 0.001 an element is floored before scaling.
void ReadSimpleWidths(SimpleWidthTable& widths, const store::Dictionary& font, float defaultWidth, float scale);

// The default width of an ordinary simple font: the descriptor's /MissingWidth (default 0),
// floored, times 0.001. A null descriptor gives 0.
float DefaultSimpleWidth(const store::Object& descriptor);

// Widths of a standard font by the glyph name of each code (nullptr or an unknown name: 0).
void StandardFontWidths(SimpleWidthTable& widths, int32_t standardIndex, const char* const* codeNames);

}  // namespace velloria::pdf::text
