// Font programs of fonts that embed none: the installed URW base-35 faces, which share the
// metrics of the fourteen standard fonts, found through the system-font service.
#pragma once

#include <cstdint>
#include <memory>

#include "velloria/fonts/Font.h"

namespace velloria::pdf::text {

// Family and style of the URW face standing for a standard-font index 0..13.
struct StandardFontFace {
  const char* family;
  const char* style;
};
const StandardFontFace& GetStandardFontFace(int32_t index);

// The shared program of standard font `index` (0..13): loaded once per process and read-only.
// Null for other indices or when the face is not installed or cannot be read.
std::shared_ptr<fonts::Font> CreateStandardFontProgram(int32_t index);

// The standard-font index whose installed program `program` is (only programs already loaded are
// considered), or 14.
int32_t StandardIndexOfProgram(const fonts::Font& program);

// The code-to-name table that a standard font's program brings as its own encoding: the Symbol and
// ZapfDingbats encodings for indices 12 and 13 (the installed programs may carry none), null for
// the others, whose programs' own encoding is used.
const char* const* StandardFontBuiltinEncoding(int32_t index);

}  // namespace velloria::pdf::text
