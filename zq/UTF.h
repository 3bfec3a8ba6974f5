// UTF-8 and UTF-16 conversion cores of the string values, on raw arrays.
#pragma once

#include <cstddef>

#include "zq/Value.h"

namespace vqt {

inline constexpr UTF16Unit kReplacementCharacter = 0xFFFD;

// Units that utf8ToUTF16 writes for these bytes.
size_t utf8ToUTF16Length(const char* bytes, size_t n) noexcept;
// Well-formed sequences convert code point by code point (four-byte ones to surrogate pairs); each maximal
// ill-formed subpart becomes U+FFFD. Reads only [bytes, bytes + n).
void utf8ToUTF16(const char* bytes, size_t n, UTF16Unit* out) noexcept;

// Bytes that utf16ToUTF8 writes for these units.
size_t utf16ToUTF8Length(const UTF16Unit* units, size_t n) noexcept;
// A high surrogate followed by a low one makes four bytes; every other surrogate unit becomes '?'
// and the next unit is converted on its own.
void utf16ToUTF8(const UTF16Unit* units, size_t n, char* out) noexcept;

}  // namespace vqt
