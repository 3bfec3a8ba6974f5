// PDF base-font names to the platform's font names: the fixed table of 56 pairs, the lookup that
// falls back to the appearance-generation font, and two metrics of a platform font.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "zq/Handles.h"

namespace talvoreader {

using FontNamePair = std::pair<std::string, std::string>;  // (PDF font name, platform font name)

// The first of fontNameTableCount() contiguous, read-only pairs.
const FontNamePair* fontNameTable();
size_t fontNameTableCount();

// The platform font name of a PDF font name (exact, case-sensitive match); a name outside the table
// and the null string give the appearance-generation font.
zq::String resolveFontName(const zq::String& pdfFontName);

// The metrics of the platform font of that name at that size; 0 for a name the platform cannot
// open. The descender is negative below the baseline.
float lineHeightForFont(float size, const zq::String& fontName);
float descenderForFont(float size, const zq::String& fontName);

}  // namespace talvoreader
