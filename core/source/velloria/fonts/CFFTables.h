// Fixed tables of the Compact Font Format: the predefined strings, charsets and encodings.
#pragma once

#include <cstdint>

namespace velloria::fonts::parsers {

inline constexpr int32_t kCFFStandardStringCount = 391;
extern const char* const kCFFStandardStrings[kCFFStandardStringCount];

// The predefined expert charsets (SIDs by glyph index, .notdef first) and the Expert Encoding
// (SID by code, 0 where it has none); generated from the expert glyph set at build time.
inline constexpr int32_t kCFFExpertCharsetCount = 166;
inline constexpr int32_t kCFFExpertSubsetCharsetCount = 87;
extern const uint16_t kCFFExpertCharset[kCFFExpertCharsetCount];
extern const uint16_t kCFFExpertSubsetCharset[kCFFExpertSubsetCharsetCount];
extern const uint16_t kCFFExpertEncoding[256];

// SID of the Standard Encoding's glyph at `code` (0 when the code has none).
int32_t StandardEncodingSID(int32_t code);
// The Standard Encoding's glyph name at `code`, ".notdef" when none.
const char* StandardEncodingName(int32_t code);

}  // namespace velloria::fonts::parsers
