// The reflow walk: the marks of each structure leaf, in reading order, become reflow glyphs (font
// glyphs with their metrics, figures that flow like glyphs, inferred spaces) handed one step behind
// to the flow engine, and the render-record builders that record where each string or figure goes.
// Line-end hyphens are removed, spaces are inferred between lines and at word starts, and the
// spacing between glyphs of a line is kept as the page has it (up to twice a glyph's width).
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/pdf/reflow/FlowLayoutEngine.h"
#include "velloria/pdf/reflow/ReflowPageEvents.h"
#include "velloria/pdf/textextract/PageStructure.h"

namespace velloria::pdf::reflow {

class ReflowLayout;

// What the visitor tells a leaf about its parent.
struct ReflowParagraphInfo {
  bool startsParagraph = false;  // the leaf is the first child of a paragraph group
  bool inRegion = false;         // the parent is a region
  float direction[2] = {1, 0};
};

class ReflowMarkHandler {
 public:
  ReflowMarkHandler(ReflowLayout& layout, reflow_detail::LayoutEngine& engine, const textextract::PageStructure& structure);

  // The mark-handler operations, in the order the walk calls them.
  bool AcceptRepeatedRun(int32_t v) { return v == 0; }
  bool BeginTextRun(const ReflowRun& run, const textextract::StructureElement& leaf);
  // `leafStart`: the first mark served for the leaf.
  bool BeginString(const ContentPoint& position, const textextract::StructureElement& leaf, bool leafStart);
  bool BeginGlyph(const ReflowMark& glyph, const textextract::StructureElement& leaf);
  void EndGlyph();
  void AddChar(const ContentPoint& position, uint32_t c, bool isLast);
  // Paths and images: a leaf that starts with one is placed as a figure.
  void AddFigureMark(const ContentPoint& position, const textextract::StructureElement& leaf, bool leafStart);
  void EndOfElement() { textBuilder_ = nullptr; }

  // Gives the held-back glyph to the engine (after the walk).
  void FlushHeldGlyph();
  void SetParagraphInfo(ReflowParagraphInfo* info) { info_ = info; }
  bool figureDone() const { return figureDone_; }

 private:
  void PlaceLeafAsFigure(const ContentPoint& position, const textextract::StructureElement& leaf);
  // The links hit by the block's entries first..last.
  std::vector<uint32_t> LinksOfEntry(const textextract::TextBlock& block, uint32_t first, uint32_t last) const;

  ReflowLayout& layout_;
  reflow_detail::LayoutEngine& engine_;
  const textextract::PageStructure& structure_;
  ReflowParagraphInfo* info_ = nullptr;
  const ReflowRun* run_ = nullptr;
  float descent_[2] = {0, 0}, ascent_[2] = {0, 0};  // the run's vectors in the upright frame
  reflow_detail::FlowTextCRRLBuilder* textBuilder_ = nullptr;
  reflow_detail::FigureCRRLBuilder* figureBuilder_ = nullptr;
  float upright_[6] = {1, 0, 0, 1, 0, 0};
  bool isUpright_ = true;
  float runMatrix_[6] = {1, 0, 0, 1, 0, 0};
  reflow_detail::GlyphFromFont* previous_ = nullptr;
  reflow_detail::GlyphFromFont* current_ = nullptr;
  bool insertSpace_ = false;
  float gapWidth_ = -1;  // a word gap to hand after the held glyph (-1: none)
  bool lineEndHyphen_ = false;
  bool runAsBlock_ = false;
  bool figureDone_ = false;
  bool atLineStart_ = false;
  bool atWordStart_ = false;
  float firstBaseline_ = 0;
  ContentPoint lastGlyph_;
  bool haveLastGlyph_ = false;
};

// Walks the leaves below `element` depth first and serves each leaf's marks from `events` to the
// handler. `info` is what the element's parent gives it.
void VisitReflowLeaves(ReflowMarkHandler& handler, const ReflowPageEvents& events,
                       const textextract::PageStructure& structure, const textextract::StructureElement* element,
                       ReflowParagraphInfo info);

}  // namespace velloria::pdf::reflow
