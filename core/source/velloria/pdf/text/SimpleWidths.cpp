/*
 * Fills the 256 advances of a simple font, either from the font dictionary's /Widths or from the
 * metrics of a standard font looked up by glyph name. DefaultSimpleWidth gives a value that can
 * serve as the default for codes outside the /Widths range. Malformed width data ends in a
 * corrupt-data error through Corrupt.
 */
#include "velloria/pdf/text/SimpleWidths.h"

#include <cmath>

#include "velloria/objectstore/Array.h"
#include "velloria/pdf/text/StandardFonts.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {
[[noreturn]] void Corrupt(const char* what) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, what); }
}  // namespace

void ReadSimpleWidths(SimpleWidthTable& widths, const store::Dictionary& font, float defaultWidth, float scale) {
  const store::Object w = font.Get("Widths");
  const store::Object first = font.Get("FirstChar");
  const store::Object last = font.Get("LastChar");
  if (!w.IsArray() || !first.IsInteger() || !last.IsInteger()) Corrupt("/Widths, /FirstChar or /LastChar missing");
  const store::Array array = w.AsArray();
  const int64_t count = static_cast<int64_t>(array.Count());
  const int64_t firstChar = first.IntegerValue();
  int64_t lastChar = last.IntegerValue();
  if (firstChar < 0 || firstChar > 255) Corrupt("/FirstChar out of range");
  // 64-bit arithmetic: neither the difference nor FirstChar + count - 1 can overflow.
  if (lastChar - firstChar >= count) lastChar = firstChar + count - 1;
  // An empty /Widths is caught here, since the cut above leaves lastChar at firstChar - 1. With
  // /FirstChar 32, /LastChar 255 and 95 widths, lastChar becomes 126 and passes.
  if (lastChar < firstChar || lastChar > 255) Corrupt("/LastChar out of range");
  // The range checks come before this, so their errors leave `widths` untouched; a bad element
  // found in the loop leaves it partly filled.
  widths.fill(defaultWidth);
  for (int64_t c = firstChar; c <= lastChar; ++c) {
    const store::Object element = array.Get(static_cast<size_t>(c - firstChar));
    if (!element.IsNumber()) Corrupt("/Widths element is not a number");
    const float value = element.NumberValue();
    // The comparison is exact, so the caller must pass the literal 0.001f to get flooring: 333.7
    // then gives 0.333. Any other scale keeps the fraction.
    widths[static_cast<size_t>(c)] = scale == 0.001f ? std::floor(value) * 0.001f : value * scale;
  }
}

float DefaultSimpleWidth(const store::Object& descriptor) {
  const store::Object d = descriptor.Resolved();
  if (!d.IsDictionary()) return 0;
  return std::floor(d.AsDictionary().GetNumber("MissingWidth", 0)) * 0.001f;
}

void StandardFontWidths(SimpleWidthTable& widths, int32_t standardIndex, const char* const* codeNames) {
  for (size_t code = 0; code < 256; ++code) {
    float w = 0;
    if (codeNames != nullptr && codeNames[code] != nullptr) {
      // The table holds thousandths of an em, so 278 becomes 0.278. A standardIndex outside 0..13
      // reads the widths of index 4.
      if (auto v = GetStandardWidth(standardIndex, codeNames[code])) w = *v * 0.001f;
    }
    widths[code] = w;
  }
}

}  // namespace velloria::pdf::text
