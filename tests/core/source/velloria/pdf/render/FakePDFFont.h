// A PDF font for layout tests: code c is glyph c with advance widths[c] (ems); code 32 is the
// single-byte space. In vertical writing every glyph advances by -1 em with origin (0.5, 0.88).
#pragma once

#include <array>
#include <memory>

#include "velloria/pdf/text/PDFFont.h"

namespace velloria::pdf::render::testing {

class FakeGlyphInfo final : public text::GlyphInfo {
 public:
  // Half an em for each code: at font size 10 a glyph advances 5 units.
  explicit FakeGlyphInfo(bool vertical) : vertical_(vertical) { widths.fill(0.5f); }
  // Reads one byte without looking at the end pointer, so the caller must pass a cursor that is
  // still before the end. The return value repeats the single-byte-space flag.
  bool NextGlyph(const uint8_t*& cursor, const uint8_t*, text::GlyphRecord& out) const override {
    const uint8_t c = *cursor++;
    out = text::GlyphRecord{};
    out.glyph = c;
    out.advance = widths[c];
    if (vertical_) {
      out.vAdvance = -1.0f;
      out.vOriginX = 0.5f;
      out.vOriginY = 0.88f;
    }
    out.singleByteSpace = c == 32;
    return c == 32;
  }
  bool IsVertical() const override { return vertical_; }
  uint32_t MemorySize() const override { return 1024; }
  std::array<float, 256> widths;

 private:
  bool vertical_;
};

class FakePDFFont final : public text::PDFFont {
 public:
  explicit FakePDFFont(bool vertical = false, std::shared_ptr<fonts::Font> program = nullptr)
      : program_(std::move(program)) {
    auto info = std::make_unique<FakeGlyphInfo>(vertical);
    // The raw pointer is taken before ownership moves to glyph_info_, which leaves the local
    // pointer empty. It lets tests change widths through info() and stays valid only while
    // glyph_info_ keeps this object.
    info_ = info.get();
    glyph_info_ = std::move(info);
  }
  std::array<float, 4> GetFontBBox() const override { return {0, -200, 1000, 800}; }
  const float* GetTextSpaceBBox() const override { return bbox_; }
  const std::shared_ptr<fonts::Font>& GetFontProgram() const override { return program_; }
  // Every fake font reports this same key, whatever its writing mode or widths.
  text::FontKey GetFontKey() const override { return {42, 0}; }
  FakeGlyphInfo& info() { return *info_; }

 private:
  std::shared_ptr<fonts::Font> program_;
  FakeGlyphInfo* info_;
  // The GetFontBBox numbers divided by 1000, so -200 becomes -0.2.
  float bbox_[4] = {0, -0.2f, 1, 0.8f};
};

}  // namespace velloria::pdf::render::testing
