// The text testers of a page: `HitTester` finds the character (and the word) under a page-space
// point, from the page's cached text information or from a walk of its display list;
// `BoxTester` finds the first and last text positions inside a page-space rectangle.
#pragma once

#include <cstdint>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"
#include "velloria/pdf/textextract/TextInfo.h"

namespace vellodoc {

class ReflowGlyphMap;

// A content point counts as unset while all its members are zero (a glyph with characters
// standing at character 0 of more than none is a set position).
bool isUnsetContentPoint(const velloria::pdf::content::ContentPoint& p);

// Whether a character breaks words in the cached-text word rules: controls and spaces, the hyphen,
// dashes and punctuation.
bool isWordSeparator(uint32_t cp);

// The horizontal share of the weighted distance: a point 12 units beside a box counts as near as
// one 1 unit above or below it.
inline constexpr float kHorizontalDistanceWeight = 0.083333336f;

// The position before glyph `g` of a text-information element, with the glyph's character count.
velloria::pdf::content::ContentPoint GlyphContentPoint(const velloria::pdf::textextract::TextRunElement& element,
                                                       int32_t g);

// Words of text shown a few glyphs at a time: the word from `start` to `end` (with their page
// points) goes on into the neighbouring text runs of `node` that continue it without a gap or a
// separator.
void extendWordAcrossRuns(const velloria::pdf::textextract::TextInfoNode& node, velloria::pdf::content::ContentPoint& start,
                          float (&startPoint)[2], velloria::pdf::content::ContentPoint& end, float (&endPoint)[2]);

struct HitTesterOptions {
  float x = 0, y = 0;       // the page-space point
  bool nearest = false;     // examine every run and remember the nearest character
  float tolerance = 0;      // weighted distance up to which a character counts as hit
  int32_t separatorRules = 1;  // cached path: classify characters with the separator tables
  // A reflowed page: the point is in the layout's space and glyphs are tested where the layout
  // shows them (display-list path only).
  const ReflowGlyphMap* reflow = nullptr;
};

class HitTester final : public velloria::pdf::textextract::TextDLConsumer,
                        public velloria::pdf::textextract::TextInfoHandler {
 public:
  using ContentPoint = velloria::pdf::content::ContentPoint;

  HitTester(velloria::pdf::store::Store* store, const velloria::pdf::render::GStateConsumerContext& context,
            velloria::pdf::content::ContentRecord* record, velloria::pdf::render::DocumentCaches* caches,
            int32_t pageIndex, const HitTesterOptions& options);

  // The quadrilateral test: the axis-aligned box of P0 + A, P1 + A, P1 + D, P0 + D against the
  // point; outside it the weighted squared distance goes to `distance` (when given) and counts as
  // a hit up to the tolerance.
  bool testQuad(const float (&p0)[2], const float (&p1)[2], const float (&a)[2], const float (&d)[2],
                float* distance) const;

  // --- TextDLConsumer ---
  bool BeginTextRun(int32_t kind, bool visible) override;
  void EndTextRun() override {}
  bool BeginString(const uint8_t*, const uint8_t*, const velloria::pdf::render::GlyphGeometryInfo&,
                   const velloria::pdf::text::CharCodeMap*, bool, bool) override {
    return true;
  }
  void EndString(bool) override {}
  bool BeginGlyph(bool) override { return true; }
  void EndGlyph() override {}
  void AddChar(uint32_t cp, bool isLast) override;

  // --- TextInfoHandler ---
  bool VisitTextRun(const velloria::pdf::textextract::TextRunElement& element,
                    const velloria::pdf::content::ContentRange& range) override;
  bool VisitImage(const velloria::pdf::textextract::ImageElement&, const velloria::pdf::content::ContentRange&) override {
    return true;
  }

  bool hitFound() const { return hitFound_; }
  const ContentPoint& hitPosition() const { return hitPosition_; }
  const ContentPoint& hitEnd() const { return hitEnd_; }
  // The nearest character seen (all zero when the page showed none).
  const ContentPoint& nearestPosition() const { return nearestPosition_; }
  float bestDistance() const { return bestDistance_; }
  const ContentPoint& wordStart() const { return wordStart_; }
  const ContentPoint& wordEnd() const { return wordEnd_; }
  float (&wordStartPoint())[2] { return wordStartPoint_; }
  float (&wordEndPoint())[2] { return wordEndPoint_; }
  // Words across runs (cached path): see extendWordAcrossRuns.
  void extendWord(const velloria::pdf::textextract::TextInfoNode& node) {
    if (separatorRules_ == 1 && hitFound_) extendWordAcrossRuns(node, wordStart_, wordStartPoint_, wordEnd_, wordEndPoint_);
  }
  // The nearer end of the hit or nearest character, page space.
  const float* caretPoint() const { return caretPoint_; }

 private:
  // The glyph of the current position in the current run, mapped to page space (to the layout's
  // space on a reflowed page, with the run's ascent and descent); false when the position names no
  // glyph of the run or the reflowed page does not show it.
  bool currentGlyph(float (&start)[2], float (&end)[2], float (&ascent)[2], float (&descent)[2]) const;
  void trackWord(bool wordCharacter, bool lastOfRun, const float (&s)[2], const float (&e)[2]);

  float textMatrix_[6] = {1, 0, 0, 1, 0, 0};
  float px_, py_;
  ContentPoint hitPosition_{}, hitEnd_{};
  bool hitFound_ = false;
  ContentPoint nearestPosition_{};
  float bestDistance_ = 3.4028235e38f;
  bool nearest_;
  float tolerance_;
  ContentPoint wordStart_{}, wordEnd_{};
  ContentPoint lastWordCharacter_{};
  float lastWordPoint_[2] = {0, 0};
  bool pendingWordStart_ = false, startSet_ = false, endFrozen_ = false;
  int32_t separatorRules_;
  const ReflowGlyphMap* reflow_;
  float wordStartPoint_[2] = {0, 0}, wordEndPoint_[2] = {0, 0};
  float caretPoint_[2] = {0, 0};
  // Display-list path: the page-space end of the run's previous glyph.
  float glyphEnd_[2] = {0, 0};
  bool haveGlyphEnd_ = false;
};

class BoxTester final : public velloria::pdf::textextract::TextDLConsumer {
 public:
  using ContentPoint = velloria::pdf::content::ContentPoint;

  BoxTester(velloria::pdf::store::Store* store, const velloria::pdf::render::GStateConsumerContext& context,
            velloria::pdf::content::ContentRecord* record, velloria::pdf::render::DocumentCaches* caches,
            int32_t pageIndex, float x0, float y0, float x1, float y1, const ReflowGlyphMap* reflow = nullptr);

  bool BeginTextRun(int32_t kind, bool visible) override;
  void EndTextRun() override {}
  bool BeginString(const uint8_t*, const uint8_t*, const velloria::pdf::render::GlyphGeometryInfo&,
                   const velloria::pdf::text::CharCodeMap*, bool, bool) override {
    return true;
  }
  void EndString(bool) override {}
  bool BeginGlyph(bool) override { return true; }
  void EndGlyph() override {}
  void AddChar(uint32_t cp, bool isLast) override;

  bool found() const { return found_; }
  const ContentPoint& first() const { return first_; }
  const ContentPoint& last() const { return last_; }

 private:
  float x0_, y0_, x1_, y1_;
  const ReflowGlyphMap* reflow_;
  ContentPoint first_{}, last_{};
  bool found_ = false;
};

}  // namespace vellodoc
