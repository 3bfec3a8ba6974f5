// PDF syntax text for the driver's listings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "velloria/runtime/Utf8.h"

namespace mira {

// `s` as a PDF literal string: parentheses and backslashes escaped, bytes outside printable ASCII
// written as octal escapes.
void AppendPdfLiteralString(std::string& out, std::string_view s);

using velloria::AppendUtf8;

// Control characters would break the line structure of a listing: shown as spaces.
inline uint32_t Printable(uint32_t cp) { return cp < 0x20 || cp == 0x7F ? 0x20 : cp; }

}  // namespace mira
