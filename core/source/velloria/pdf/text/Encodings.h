// Simple-font encodings: the built-in glyph-name tables, /Differences and the code-to-glyph map.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloria/objectstore/Object.h"

namespace velloria::pdf::text {

// A glyph name per code; nullptr where the code has none.
using GlyphNameTable = std::array<const char*, 256>;

// The 256-entry table of an encoding name: MacRomanEncoding, MacExpertEncoding, WinAnsiEncoding,
// StandardEncoding and PDFDocEncoding (which selects WinAnsiEncoding). Any other name: nullptr.
const char* const* GetEncodingGlyphNames(std::string_view name);

// True for MacRomanEncoding, MacExpertEncoding, WinAnsiEncoding and PDFDocEncoding.
bool IsStandardEncodingName(std::string_view name);

// The built-in encodings of the Symbol and ZapfDingbats fonts.
const char* const* SymbolEncodingGlyphNames();
const char* const* ZapfDingbatsEncodingGlyphNames();

// Applies a /Differences array to `table`: an integer sets the base code, a name is stored at
// base + counter when that lies in 0..255. Other elements, or a non-array: error 2. Names are
// copied into `storage`, which must outlive the table.
void ApplyDifferences(const store::Object& differences, GlyphNameTable& table,
                      std::vector<std::string>& storage);

// Unicode value of a glyph name from the glyph-name list, or nullopt.
std::optional<uint32_t> GlyphNameToUnicode(std::string_view name);

// Fills 256 glyph indices: each code's name looked up in the program's glyph names (the later of
// duplicates wins); codes without a name or a glyph get the index of ".notdef", or 0.
void MapCodesToGlyphsByName(std::array<uint32_t, 256>& glyphs, const std::vector<std::string_view>& programNames,
                            const char* const* table);

// Fills the 256 glyph indices of a simple font from its /Encoding through glyph names.
// `programNames` is the program's glyph-name list; `builtinEncoding` its built-in encoding
// (256 names) or nullptr when the font has no program. An encoding dictionary starts from
// /BaseEncoding, else the built-in encoding, else nothing (symbolic) or StandardEncoding, then
// applies /Differences. A standard encoding name selects its table; any other name, or no
// /Encoding, uses the built-in encoding (without a program: error 2 when symbolic, else
// StandardEncoding). Malformed /Encoding or /BaseEncoding: error 2.
void SetUpSimpleEncoding(std::array<uint32_t, 256>& glyphs, const std::vector<std::string_view>& programNames,
                         const store::Object& fontDict, const char* const* builtinEncoding, bool symbolic);

}  // namespace velloria::pdf::text
