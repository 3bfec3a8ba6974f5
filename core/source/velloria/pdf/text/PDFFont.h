// PDF font objects: what the renderer, text extraction and the appearance writers hold for a font
// resource. A font decodes the bytes of a shown string into glyphs of its font program with their
// advances (through its GlyphInfo), and answers its metrics, identity and program.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "velloria/fonts/Font.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/pdf/text/SimpleWidths.h"
#include "velloria/runtime/CacheEntryBase.h"

namespace velloria::pdf::text {

// Identity of a font dictionary: its container's serial number and source object stream.
struct FontKey {
  int64_t identity = 0;
  int32_t source = 0;
  bool operator<(const FontKey& o) const {
    return identity != o.identity ? identity < o.identity : source < o.source;
  }
  bool operator==(const FontKey& o) const { return identity == o.identity && source == o.source; }
};

// The key of a font dictionary. error 2 when `dict` is not a dictionary.
FontKey GetFontKeyOfDictionary(const store::Object& dict);

// One decoded character: glyph of the program, advances in text space (one em = 1.0) and, for
// vertical writing, the vertical origin.
struct GlyphRecord {
  uint32_t glyph = 0;
  float advance = 0;     // horizontal advance
  float vAdvance = 0;    // vertical advance (composite fonts)
  float vOriginX = 0;    // vertical origin (composite fonts)
  float vOriginY = 0;
  bool singleByteSpace = false;  // the code was the one byte 32
};

// Decodes the codes of a font's strings.
class GlyphInfo {
 public:
  virtual ~GlyphInfo() = default;
  // Reads one code at `cursor` (advanced past it) into `out`; returns the single-byte-space flag.
  // Called only while cursor < end.
  virtual bool NextGlyph(const uint8_t*& cursor, const uint8_t* end, GlyphRecord& out) const = 0;
  virtual bool IsVertical() const { return false; }
  virtual uint32_t MemorySize() const = 0;
};

// Glyph information of simple fonts: one glyph and one advance per byte.
class SimpleGlyphInfo final : public GlyphInfo {
 public:
  bool NextGlyph(const uint8_t*& cursor, const uint8_t* end, GlyphRecord& out) const override;
  uint32_t MemorySize() const override { return 2052; }
  float GetWidth(uint8_t code) const { return widths[code]; }

  std::array<uint32_t, 256> glyphs{};
  SimpleWidthTable widths{};
};

class CharCodeMap;  // Unicode maps
class ToUnicodeMapCache;

class PDFFont : public kz4::cacheable {
 public:
  PDFFont() = default;
  ~PDFFont() override;
  PDFFont(const PDFFont&) = delete;
  PDFFont& operator=(const PDFFont&) = delete;

  virtual bool IsType3() const { return false; }
  virtual bool GetType3Flag() const { return false; }
  // Ascent and descent in glyph space (thousandths of an em).
  virtual std::pair<float, float> GetAscentDescent() const { return {ascent_, descent_}; }
  // For the 2x2 matrix (a, b, c, d): vertical fonts (0.5a, 0.5b) and (-0.5a, -0.5b); otherwise
  // (c, d) times the text ascent and the text descent.
  void GetAscentDescentVectors(const float matrix[4], float ascent[2], float descent[2]) const;
  // Left, bottom, right, top in glyph space, minima first.
  virtual std::array<float, 4> GetFontBBox() const = 0;
  // The program's bounding box in text space (one em = 1.0).
  virtual const float* GetTextSpaceBBox() const = 0;
  // The font program; empty when the font has none.
  virtual const std::shared_ptr<fonts::Font>& GetFontProgram() const = 0;
  virtual uint32_t MemorySize() const;
  virtual FontKey GetFontKey() const = 0;
  // The font's Unicode map, taken from (or built into) the document's ToUnicode map cache; null when
  // the font has none. The result keeps its cache entry from eviction while held.
  virtual std::shared_ptr<const CharCodeMap> GetToUnicodeMap(ToUnicodeMapCache& cache) const;

  // Decoding: null when the font has no glyph information (valid() false). A font whose program
  // waits until its glyphs are needed (glyphs_are_codes()) reads it here first.
  const GlyphInfo* glyph_info() const {
    ReadProgramIfPending();
    return glyph_info_.get();
  }
  // Decoding for text, which takes the advances of the codes and not their glyphs: glyph_info(),
  // or for a font whose program waits the advances alone, each record carrying its code in place of
  // its glyph. Such a font's text needs nothing of its program; a consumer that compares glyphs
  // takes them from glyph_info().
  const GlyphInfo* text_glyph_info() const { return code_info_ ? code_info_.get() : glyph_info(); }
  bool glyphs_are_codes() const { return code_info_ != nullptr; }
  // True when the font has a usable program and glyph information (the program read if it waits).
  bool valid() const {
    ReadProgramIfPending();
    return valid_;
  }
  // Whether text extraction reads the font's strings: valid(), or a font whose program waits, which
  // is made to wait only when the font stays usable whatever the program turns out to be.
  bool text_valid() const { return code_info_ ? true : valid(); }
  bool symbolic() const { return symbolic_; }
  // Both read a program that waits.
  bool file_failed() const {
    ReadProgramIfPending();
    return file_failed_;
  }
  bool rejected_font_file() const {
    ReadProgramIfPending();
    return rejected_font_file_;
  }

  // Loader flags (set by the embedded-program loader).
  void set_file_failed() { file_failed_ = rejected_font_file_ = true; }

 protected:
  bool valid_ = true;
  bool file_failed_ = false;
  bool symbolic_ = false;
  bool rejected_font_file_ = false;
  float text_ascent_ = 0.85f;
  float text_descent_ = -0.3f;
  float ascent_ = 850;
  float descent_ = -300;
  std::unique_ptr<GlyphInfo> glyph_info_;
  // Set by a font that leaves its program until glyphs are needed: the advances with the codes as
  // glyphs, fixed once built. program_pending_ stays true until ReadPendingProgram has filled
  // glyph_info_ (under pending_mutex_); it is retried after a failure.
  std::unique_ptr<GlyphInfo> code_info_;
  mutable std::atomic<bool> program_pending_{false};
  mutable std::mutex pending_mutex_;

  // Reads the program that waits and the glyphs it gives; errors pass on.
  virtual void ReadPendingProgram() const {}
  void ReadProgramIfPending() const {
    if (program_pending_.load(std::memory_order_acquire)) ReadPendingProgram();
  }
  // The decoding that stays fixed while the program waits, for sizes and orientation.
  const GlyphInfo* fixed_glyph_info() const { return code_info_ ? code_info_.get() : glyph_info_.get(); }
};

// A font made from a font dictionary, which it keeps alive.
class PDFFontWithDictionary : public PDFFont {
 public:
  explicit PDFFontWithDictionary(const store::Dictionary& dict) : dict_(dict) {}
  FontKey GetFontKey() const override { return GetFontKeyOfDictionary(dict_); }
  const store::Dictionary& dictionary() const { return dict_; }
  // The cached map of this dictionary, built with BuildToUnicodeMap on a miss.
  std::shared_ptr<const CharCodeMap> GetToUnicodeMap(ToUnicodeMapCache& cache) const override;

 protected:
  // A new Unicode map of the dictionary; null when its data cannot give one.
  virtual std::shared_ptr<const CharCodeMap> BuildToUnicodeMap() const { return nullptr; }

  store::Dictionary dict_;
};

// A font drawn by a font program.
class NormalPDFFont : public PDFFontWithDictionary {
 public:
  using PDFFontWithDictionary::PDFFontWithDictionary;
  // /FontDescriptor (required) /FontBBox (required, four numbers).
  std::array<float, 4> GetFontBBox() const override;
  // Both read a program that waits.
  const float* GetTextSpaceBBox() const override;
  const std::shared_ptr<fonts::Font>& GetFontProgram() const override {
    ReadProgramIfPending();
    return program_;
  }
  uint32_t MemorySize() const override;

  // The program slot, filled while the font is built.
  std::shared_ptr<fonts::Font>& program_slot() { return program_; }

 protected:
  std::shared_ptr<fonts::Font> program_;
};

// Reads a rectangle (four numbers) and orders its corners. error 2 when it is not one.
std::array<float, 4> ReadRectangle(const store::Object& value);

}  // namespace velloria::pdf::text
