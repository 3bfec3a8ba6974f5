// The flow layout engine: fills lines of the column with glyphs in reading order, breaks them at
// permitted break opportunities (spaces hang at line ends), stacks the lines downwards with
// paragraph gaps, and scales and centres block figures.
#pragma once

#include <cstddef>
#include <vector>

#include "velloria/pdf/reflow/ReflowGlyphs.h"

namespace velloria::pdf::reflow {

class ReflowLayout;

namespace reflow_detail {

class LayoutEngine {
 public:
  virtual ~LayoutEngine() = default;
  virtual void AddGlyph(Glyph* glyph) = 0;
  virtual void AddInferredSpace() = 0;
  virtual void PlaceFigure(FigureBox* box) = 0;
  virtual void Finish() = 0;
  virtual float CurrentY() const = 0;
};

class FlowLayoutEngine final : public LayoutEngine {
 public:
  FlowLayoutEngine(ReflowLayout* layout, float lineWidth, float figureHeightLimit, float left = 5.0f, float top = 0);

  void AddGlyph(Glyph* glyph) override;
  void AddInferredSpace() override;
  void PlaceFigure(FigureBox* box) override;
  void Finish() override { Flush(pending_.size(), true); }
  float CurrentY() const override { return y_; }

 private:
  void Append(Glyph* glyph);
  // Places the pending glyphs [0, count) as a line; `final` ends the paragraph.
  void Flush(size_t count, bool final);
  void PlaceLine(size_t count, float baseline);

  ReflowLayout* layout_;
  float lineWidth_;
  float figureHeightLimit_;
  std::vector<Glyph*> pending_;
  size_t breakPosition_ = 0;  // 0: no break opportunity known
  float pendingWidth_ = 0;
  float left_;
  float y_;
  float previousDescent_ = 0;
};

}  // namespace reflow_detail
}  // namespace velloria::pdf::reflow
