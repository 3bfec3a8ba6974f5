// The generated folding tables (scripts/gen_folding_tables.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velloria::pdf::textextract {

// Full case folding of one code point: up to three code points, unused ones 0.
struct CaseFoldEntry {
  uint32_t from;
  uint32_t to[3];
};
extern const CaseFoldEntry kCaseFoldTable[];
extern const size_t kCaseFoldTableSize;

// Base letters of U+00C0-U+024F (kBaseLetters0) and U+1E00-U+1EFF (kBaseLetters1): below 0x80 the
// letter itself, 0x80 unchanged, 0x81 and above a pair of kBaseLetterPairs.
extern const uint8_t kBaseLetters0[0x250 - 0xC0];
extern const uint8_t kBaseLetters1[0x100];
extern const char kBaseLetterPairs[][2];
extern const size_t kBaseLetterPairCount;

}  // namespace velloria::pdf::textextract
