// System fonts for composite fonts without an embedded program: an installed CJK typeface of the
// font's character collection, drawn by the engine's own TrueType/CFF programs. Glyphs are chosen
// by Unicode value (from the collection's CID-to-Unicode map) through the typeface's cmap.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velloria/fonts/Font.h"

namespace velloria::pdf::text {

// The chosen Unicode subtables of an sfnt `cmap` table: one format-4 or one format-12 subtable.
struct CMapSubtables {
  std::span<const uint8_t> format4;
  std::span<const uint8_t> format12;
};
// Chooses among the encoding records (3,10), (0,4), (3,1), (0,3), (0,2) in that order the first
// whose subtable is format 4 or 12 with language 0. Malformed tables choose nothing.
CMapSubtables SelectCMapSubtables(std::span<const uint8_t> cmap);
bool HasCMapSubtable(const CMapSubtables& s);
// Glyph index of character `c`, 0 when unmapped.
uint32_t LookupCMapGlyph(const CMapSubtables& s, uint32_t c);

// The single substitutions of the GSUB features "vert" and "vrt2" (vertical forms), glyph to
// glyph, from lookups of type 1 (formats 1 and 2) and extension lookups wrapping them. A
// malformed table gives what could be read; the result is bounded by the table's size.
std::map<uint16_t, uint16_t> ReadVerticalSubstitutions(std::span<const uint8_t> gsub);

// The face `index` of an sfnt collection ('ttcf') as a standalone sfnt; a plain sfnt is returned
// as it is. Empty when the data is not a well-formed sfnt or the face does not exist.
std::vector<uint8_t> ExtractSfntFace(std::span<const uint8_t> data, uint32_t index);
// The bytes of table `tag` of a standalone sfnt; empty when absent or out of bounds.
std::span<const uint8_t> FindSfntTable(std::span<const uint8_t> sfnt, uint32_t tag);

class SystemCIDFont {
 public:
  // The system font of collection `kind` (1 to 4) in the asked design, from the application
  // context's font caches (read once, shared while held, evictable when nobody holds it); null when
  // no installed typeface covers it or its program cannot be read.
  static std::shared_ptr<const SystemCIDFont> Find(int kind, bool sansSerif);
  // The Latin typeface (Liberation, else DejaVu) in the asked design and weight, for
  // fonts of the Identity collection whose characters are known by their Unicode values; null when
  // none is installed.
  static std::shared_ptr<const SystemCIDFont> FindLatin(bool sansSerif, bool bold);

  const std::shared_ptr<fonts::Font>& program() const { return program_; }
  // Bytes held: the sfnt bytes, the vertical forms and the font program.
  size_t MemorySize() const;
  uint32_t GlyphForUnicode(uint32_t u) const { return LookupCMapGlyph(subtables_, u); }
  // The vertical form of a glyph (the typeface's "vert" substitution), or the glyph itself.
  uint32_t VerticalGlyph(uint32_t glyph) const {
    const auto it = glyph <= 0xFFFF ? vertical_.find(static_cast<uint16_t>(glyph)) : vertical_.end();
    return it == vertical_.end() ? glyph : it->second;
  }
  // The glyph of character `u` in vertical writing: the Unicode vertical presentation form of the
  // character when the typeface has one; else the typeface's vertical substitution, when that
  // agrees with the presentation forms the typeface draws; else the glyph of `u` itself.
  uint32_t VerticalGlyphForUnicode(uint32_t u) const;
  // Whether the typeface's vertical substitution is used (some typefaces ship a "vert" feature
  // whose glyphs are unrelated characters; their presentation forms show it).
  bool TrustsVerticalSubstitution() const { return vertical_trusted_; }

 private:
  // The typeface of face `index` in the file at `path`; null when it cannot be drawn.
  static std::shared_ptr<const SystemCIDFont> Load(const std::string& path, int index);

  // The typeface's sfnt (the file mapped, or a collection's face copied out), shared with a
  // TrueType program; the cmap subtables point into it, `owner_` keeps it readable.
  std::shared_ptr<const void> owner_;
  std::span<const uint8_t> bytes_;
  std::shared_ptr<fonts::Font> program_;
  CMapSubtables subtables_;
  std::map<uint16_t, uint16_t> vertical_;
  bool vertical_trusted_ = true;
};

// The Unicode vertical presentation form (U+FE10-FE19, U+FE30-FE48) of a character set upright in
// horizontal text, or 0 when it has none.
uint32_t VerticalPresentationForm(uint32_t u);

// True when an installed typeface can stand in for collection `kind` (false for kind 0).
bool HasSystemCIDFont(int kind);

}  // namespace velloria::pdf::text
