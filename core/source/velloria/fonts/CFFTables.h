// Fixed tables of the Compact Font Format: the predefined strings and the Standard Encoding.
#pragma once

#include <cstdint>

namespace velloria::fonts::parsers {

inline constexpr int32_t kCFFStandardStringCount = 391;
extern const char* const kCFFStandardStrings[kCFFStandardStringCount];

// SID of the Standard Encoding's glyph at `code` (0 when the code has none).
int32_t StandardEncodingSID(int32_t code);
// The Standard Encoding's glyph name at `code`, ".notdef" when none.
const char* StandardEncodingName(int32_t code);

}  // namespace velloria::fonts::parsers
