// Composite fonts (/Subtype Type0): an encoding CMap turns each code of a string into a CID, the
// descendant CIDFont's /W and /W2 give its metrics and its program (embedded, or a system font of
// the character collection) draws the glyph, through /CIDToGIDMap for TrueType programs and
// for embedded programs without CID keys.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "velloria/pdf/cmap/CharCodeMap.h"
#include "velloria/pdf/text/CIDMetrics.h"
#include "velloria/pdf/text/PDFFont.h"

namespace velloria::pdf::text {

class SystemCIDFont;

class Type0GlyphInfo final : public GlyphInfo {
 public:
  // Reads the CIDFont's metrics; the encoding is set by the font afterwards.
  explicit Type0GlyphInfo(const store::Dictionary& cidFont) : metrics(cidFont) {}

  // Decodes one code: CID through the encoding (two-byte CIDs for the Identity encodings), CID 0
  // replaced by the substitute CID, then the glyph through /CIDToGIDMap, or through the
  // collection's Unicode map (or the font's /ToUnicode, or the CID taken as a Unicode value) and
  // the system font's cmap, or the CID itself. An encoding entry that
  // gives a list of values: engine error 2.
  bool NextGlyph(const uint8_t*& cursor, const uint8_t* end, GlyphRecord& out) const override;
  bool IsVertical() const override { return vertical; }
  uint32_t MemorySize() const override { return 172 + static_cast<uint32_t>(cidToGid.size()); }

  // The CID of the next code (before substitution), advancing the cursor.
  uint32_t NextCID(const uint8_t*& cursor, const uint8_t* end, bool* space) const;

  uint32_t substituteCid = 0;
  CIDMetrics metrics;
  std::shared_ptr<const CharCodeMap> encoding;  // none for Identity-H / Identity-V
  std::shared_ptr<const CharCodeMap> unicode;   // the collection's UCS2 map (or /ToUnicode), with a system font
  bool cidIsUnicode = false;                    // a system font takes the CIDs as Unicode values
  std::shared_ptr<const SystemCIDFont> systemFont;
  bool identity = false;
  std::vector<uint8_t> cidToGid;  // /CIDToGIDMap bytes (two per CID), empty when absent
  bool vertical = false;
};

class Type0PDFFont final : public NormalPDFFont {
 public:
  // Builds the font; engine error 2 for missing or malformed required entries. A font whose
  // encoding or glyphs cannot be had is built with valid() false.
  explicit Type0PDFFont(const store::Dictionary& dict);

  // /Ascent and /Descent of the descendant's descriptor (required there), unclamped; the defaults
  // without a descriptor.
  std::pair<float, float> GetAscentDescent() const override;
  // /FontBBox of the descendant's descriptor; an em box without one.
  std::array<float, 4> GetFontBBox() const override;

  const Type0GlyphInfo* type0_info() const { return static_cast<const Type0GlyphInfo*>(glyph_info_.get()); }
  int collection() const { return collection_; }
  bool embedded() const { return embedded_; }

 protected:
  std::shared_ptr<const CharCodeMap> BuildToUnicodeMap() const override;

 private:
  store::Optional<store::Dictionary> Descriptor() const;

  int collection_ = 0;
  bool embedded_ = false;
};

}  // namespace velloria::pdf::text
