// The text information of a page: a compact summary of one walk of its display list, kept so that
// hit tests, selections and highlights do not walk the page again. For every text-show entry that
// produced glyphs: its placement, each glyph's start and end point, its characters and its ascent
// and descent; for every image XObject: its matrix. All points are in the page's user space.
// Elements are visited range by range, in content order or in the reading order of the page's
// structure, through a TextInfoHandler.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/PageStructure.h"

namespace velloria::pdf::textextract {

// A glyph's origin (pen before it) and its end including character and word spacing.
struct GlyphPointPair {
  float start[2] = {0, 0};
  float end[2] = {0, 0};
};

struct TextRunElement {
  float ctm[6] = {1, 0, 0, 1, 0, 0};
  ContentPoint position;  // the builder's position at the end of the run: page and entry
  bool visible = false;
  float startPoint[2] = {0, 0};
  float endPoint[2] = {0, 0};
  float descent[2] = {0, 0};
  float ascent[2] = {0, 0};
  std::vector<GlyphPointPair> glyphPoints;
  std::vector<uint32_t> stringFirstGlyph;  // index into glyphPoints of each string's first glyph
  std::vector<int32_t> charGlyph;          // per character: its glyph's index, -1 when none
  std::vector<uint32_t> charCodes;
  int32_t runKind = 0;

  int32_t glyphCount() const { return static_cast<int32_t>(glyphPoints.size()); }
  int32_t charCount() const { return static_cast<int32_t>(charCodes.size()); }
  // The glyph that `p` (a position inside this run's entry) addresses, or null when the run has no
  // such glyph.
  const GlyphPointPair* GlyphAt(const ContentPoint& p) const;
  // The point on the baseline at the edge `p` addresses: a glyph's start for a before-edge and its
  // end for an after-edge; a character-level edge takes its character's equal share of the
  // glyph's advance. The run's start or end point when the glyph is unknown.
  void EdgePoint(const ContentPoint& p, float out[2]) const;
};

struct ImageElement {
  float ctm[6] = {1, 0, 0, 1, 0, 0};  // maps the image's unit square to user space
  ContentPoint position;
  bool visible = true;
};

class TextInfoHandler {
 public:
  virtual ~TextInfoHandler() = default;
  // Both receive the range clipped to the current structure leaf; false ends the walk.
  virtual bool VisitTextRun(const TextRunElement& element, const ContentRange& range) = 0;
  virtual bool VisitImage(const ImageElement& element, const ContentRange& range) = 0;
};

class TextInfoNode {
 public:
  enum Kind : int32_t { kTextRun = 0, kImage = 1 };
  struct Element {
    Kind kind;
    uint32_t index;  // into runs() or images()
  };

  explicit TextInfoNode(int32_t page) : page_(page) {}
  TextInfoNode(const TextInfoNode&) = delete;
  TextInfoNode& operator=(const TextInfoNode&) = delete;

  int32_t page() const { return page_; }
  const std::vector<Element>& elements() const { return elements_; }
  const std::vector<TextRunElement>& runs() const { return runs_; }
  const std::vector<ImageElement>& images() const { return images_; }
  // Engine error 6 when the page holds more elements than an index can address.
  TextRunElement& AddRun();
  ImageElement& AddImage();

  // Visits the elements of the entries `range` spans (either end first), in content order or in
  // reverse. Answers false when the handler stopped the walk.
  bool VisitRange(TextInfoHandler& handler, const ContentRange& range) const;
  bool VisitRangeReverse(TextInfoHandler& handler, const ContentRange& range) const;

 private:
  int32_t page_;
  std::vector<Element> elements_;
  std::vector<TextRunElement> runs_;
  std::vector<ImageElement> images_;
};

// Visits a node's elements leaf by leaf in the reading order of a page structure (or, in reverse,
// from the last leaf). Ordered mode: the walk starts at the leaf holding the range start (or at the
// first leaf when `started` is already set) and ends at the leaf holding the range end, visiting the
// leaves in between whole. Unordered mode: every leaf's range is intersected with the range.
// Without a range every leaf is visited whole.
struct TextInfoTree {
  static bool VisitRange(const TextInfoNode& node, TextInfoHandler& handler, const ContentRange* range,
                         const StructureElement* element, bool ordered, bool& started, bool& finished);
  static bool VisitRangeReverse(const TextInfoNode& node, TextInfoHandler& handler, const ContentRange* range,
                                const StructureElement* element, bool ordered, bool& started, bool& finished);
};

}  // namespace velloria::pdf::textextract
