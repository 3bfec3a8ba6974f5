/*
 * Gives fonts their identity, metrics and Unicode maps, and decodes the strings of simple fonts
 * one byte at a time. The key taken from the resolved dictionary names the font in the ToUnicode
 * map cache. Sizes and ascent vectors go through fixed_glyph_info(), so asking for them leaves a
 * waiting program unread, while the text-space box goes through GetFontProgram(), which reads it.
 */
#include "velloria/pdf/text/PDFFont.h"

#include <algorithm>

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Container.h"
#include "velloria/pdf/text/ToUnicodeMapCache.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {
const float kNoBBox[4] = {0, 0, 0, 0};
}  // namespace

// Resolving first gives a reference and the dictionary it points to the same key.
FontKey GetFontKeyOfDictionary(const store::Object& dict) {
  const store::Object d = dict.Resolved();
  if (!d.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "font is not a dictionary");
  const store::Container& c = d.AsDictionary().container();
  return FontKey{c.identity, c.sourceObjectStream};
}

// The unnamed end pointer is not checked, so the caller must ensure cursor < end. The vertical
// fields of `out` keep whatever they held before.
bool SimpleGlyphInfo::NextGlyph(const uint8_t*& cursor, const uint8_t*, GlyphRecord& out) const {
  const uint8_t code = *cursor++;
  out.glyph = glyphs[code];
  out.advance = widths[code];
  out.singleByteSpace = code == 32;
  return out.singleByteSpace;
}

PDFFont::~PDFFont() = default;

std::shared_ptr<const CharCodeMap> PDFFont::GetToUnicodeMap(ToUnicodeMapCache&) const { return nullptr; }

std::shared_ptr<const CharCodeMap> PDFFontWithDictionary::GetToUnicodeMap(ToUnicodeMapCache& cache) const {
  return GetCachedToUnicodeMap(cache, GetFontKey(), [this] { return BuildToUnicodeMap(); });
}

// With m = {12, 0, 0, 12} and the default 0.85 and -0.3, a horizontal font gives ascent (0, 10.2)
// and descent (0, -3.6); a vertical one gives (6, 0) and (-6, 0).
void PDFFont::GetAscentDescentVectors(const float m[4], float ascent[2], float descent[2]) const {
  const GlyphInfo* info = fixed_glyph_info();
  if (info && info->IsVertical()) {
    ascent[0] = 0.5f * m[0];
    ascent[1] = 0.5f * m[1];
    descent[0] = -0.5f * m[0];
    descent[1] = -0.5f * m[1];
    return;
  }
  ascent[0] = m[2] * text_ascent_;
  ascent[1] = m[3] * text_ascent_;
  descent[0] = m[2] * text_descent_;
  descent[1] = m[3] * text_descent_;
}

uint32_t PDFFont::MemorySize() const {
  const GlyphInfo* info = fixed_glyph_info();
  return 36 + (info ? info->MemorySize() : 0);
}

std::array<float, 4> ReadRectangle(const store::Object& value) {
  const store::Object v = value.Resolved();
  if (!v.IsArray()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "rectangle is not an array");
  const store::Array a = v.AsArray();
  if (a.Count() < 4) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "rectangle has fewer than four numbers");
  float r[4];
  for (size_t i = 0; i < 4; ++i) {
    const store::Object e = a.Get(i);
    if (!e.IsNumber()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "rectangle element is not a number");
    r[i] = e.NumberValue();
  }
  // Corners may come in either order: [200 700 0 -100] becomes {0, -100, 200, 700}. Elements after
  // the fourth are ignored.
  return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

std::array<float, 4> NormalPDFFont::GetFontBBox() const {
  return ReadRectangle(dict_.GetRequiredDictionary("FontDescriptor").Get("FontBBox"));
}

const float* NormalPDFFont::GetTextSpaceBBox() const {
  const std::shared_ptr<fonts::Font>& program = GetFontProgram();
  return program ? program->GetFontBBox() : kNoBBox;
}

uint32_t NormalPDFFont::MemorySize() const {
  // A program that waits is counted as read: the size stays what the cache charged.
  const GlyphInfo* info = fixed_glyph_info();
  // With a program and simple glyph information this is 68 + 32 + 2052 = 2152. A set code_info_
  // already counts the 32, so filling program_ later adds nothing.
  return 68 + (program_ || code_info_ ? 32 : 0) + (info ? info->MemorySize() : 0);
}

}  // namespace velloria::pdf::text
