// A text consumer for tests that look only at where text runs begin (the marked content around
// them, the entry they start at): it asks for no string, glyph or character.
#pragma once

#include <cstdint>

#include "velloria/pdf/textextract/TextDLConsumer.h"

namespace velloria::pdf::textextract::testing {

class TextRunStarts : public TextDLConsumer {
 public:
  using TextDLConsumer::TextDLConsumer;
  void EndTextRun() override {}
  bool BeginString(const uint8_t*, const uint8_t*, const render::GlyphGeometryInfo&, const text::CharCodeMap*, bool,
                   bool) override {
    return false;
  }
  void EndString(bool) override {}
  bool BeginGlyph(bool) override { return false; }
  void EndGlyph() override {}
  void AddChar(uint32_t, bool) override {}
};

}  // namespace velloria::pdf::textextract::testing
