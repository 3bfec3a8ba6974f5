// The pieces the flow engine lays out: glyphs of the page's fonts with their metrics and page
// positions, figures that flow like glyphs, and spaces inferred between lines of the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velloria/pdf/reflow/RenderRecords.h"

namespace velloria::pdf::reflow {

class ReflowLayout;

namespace reflow_detail {

class Glyph {
 public:
  virtual ~Glyph() = default;
  virtual bool StartsParagraph() const = 0;  // forces a line break before
  virtual bool StartsLine() const = 0;       // begins a line of the page
  virtual bool IsInk() const = 0;            // takes part in line metrics and fitting
  virtual bool IsHyphen() const { return false; }
  virtual bool IsEmDash() const { return false; }
  virtual bool IsIdeographic() const { return false; }
  virtual bool BreakAfter() const = 0;
  virtual bool BreakBeforeAllowed() const = 0;
  virtual bool BreakAfterAllowed() const = 0;
  virtual bool IsRightToLeft() const { return false; }
  virtual void MarkLineStart() {}
  virtual float Width() const = 0;
  virtual bool SpacingChanged() const { return false; }
  virtual float BaselineOffset() const { return 0; }
  virtual float Ascent() const { return 0; }
  virtual float Descent() const { return 0; }
  virtual float CenterOffset() const { return 0; }
  virtual void Hide() = 0;
  virtual bool IsHidden() const { return false; }
  virtual void Place(float x, float y, bool flag) = 0;
  // The characters the glyph shows, for the line's text.
  virtual void AppendText(std::string& out) const = 0;
};

// Where a font glyph came from: its builder, position, origin on the page and the links of its entry.
struct GlyphSource {
  FlowTextCRRLBuilder* builder = nullptr;
  ContentPoint position;
  float pageX = 0, pageY = 0;
  float horizontalCorrection = 0, verticalCorrection = 0;
  std::vector<uint32_t> links;
};

class GlyphFromFont final : public Glyph {
 public:
  GlyphFromFont(const GlyphSource& source, float x, float y, float width, bool rightToLeft, float ascent,
                float descent, float baselineOffset, float centerOffset, bool paragraphStart, bool lineStart);

  bool StartsParagraph() const override { return paragraphStart_; }
  bool StartsLine() const override { return lineStart_; }
  bool IsInk() const override { return ink_; }
  bool IsHyphen() const override { return hyphen_; }
  bool IsEmDash() const override { return emDash_; }
  bool IsIdeographic() const override { return ideographic_; }
  bool BreakAfter() const override { return breakAfter_; }
  bool BreakBeforeAllowed() const override { return breakBeforeAllowed_; }
  bool BreakAfterAllowed() const override { return breakAfterAllowed_; }
  bool IsRightToLeft() const override { return rightToLeft_; }
  void MarkLineStart() override { lineStartMarked_ = true; }
  float Width() const override { return width_; }
  bool SpacingChanged() const override { return spacingChanged_; }
  float BaselineOffset() const override { return baselineOffset_; }
  float Ascent() const override { return ascent_; }
  float Descent() const override { return descent_; }
  float CenterOffset() const override { return centerOffset_; }
  void Hide() override;
  bool IsHidden() const override { return hidden_; }
  void Place(float x, float y, bool flag) override;
  void AppendText(std::string& out) const override;

  // Classification of one character of the glyph (flags accumulate over its characters).
  void Classify(uint32_t c);
  void AddCharacter(uint32_t c) { chars_.push_back(c); }
  // The page's spacing rule: a following glyph at `nextX` on the page widens this glyph's advance to
  // the distance, up to twice its own width.
  void ApplySpacing(float nextX);
  // A word start follows: a line may break after this glyph.
  void AllowBreakAfter() { breakAfter_ = true; }
  void SetWidth(float w) { width_ = w; }
  float x() const { return x_; }
  const GlyphSource& source() const { return source_; }

 private:
  GlyphSource source_;
  float x_, y_;  // origin and baseline in the run's upright frame
  float width_, ascent_, descent_, baselineOffset_, centerOffset_;
  bool paragraphStart_, lineStart_;
  bool ink_ = false, hyphen_ = false, emDash_ = false, ideographic_ = false, breakAfter_ = false;
  bool breakBeforeAllowed_ = true, breakAfterAllowed_ = true;
  bool hidden_ = false, lineStartMarked_ = false, rightToLeft_, spacingChanged_ = false;
  std::u32string chars_;
};

struct FigureSource {
  FigureCRRLBuilder* builder = nullptr;
  float x = 0, y = 0;  // the figure's anchor on the page (after rotation)
  float verticalCorrection = 0;
  std::vector<uint32_t> links;
};

struct FigureBox {
  FigureSource source;
  float rect[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 after the layout's rotation
  bool paragraphStart = false;
};

// Places `box` scaled by `scale` with its lower left corner at (x, y): sets the figure record's
// matrix, records the line when `line` (top and height given), and clips the figure's links to it.
void PlaceFigureBox(FigureBox& box, float scale, float x, float y, bool line, float top, float height);

class GlyphLikeFigure final : public Glyph {
 public:
  GlyphLikeFigure(FigureBox* box, float height, float depth, float baselineOffset, bool lineStart)
      : box_(box), height_(height), depth_(depth), baselineOffset_(baselineOffset), lineStart_(lineStart) {}
  bool StartsParagraph() const override { return box_->paragraphStart; }
  bool StartsLine() const override { return lineStart_; }
  bool IsInk() const override { return !hidden_; }
  bool BreakAfter() const override { return true; }
  bool BreakBeforeAllowed() const override { return true; }
  bool BreakAfterAllowed() const override { return true; }
  void MarkLineStart() override { lineStartMarked_ = true; }
  float Width() const override { return hidden_ ? 0 : box_->rect[2] - box_->rect[0]; }
  float BaselineOffset() const override { return baselineOffset_; }
  float Ascent() const override { return height_; }
  float Descent() const override { return depth_; }
  void Hide() override;
  bool IsHidden() const override { return hidden_; }
  void Place(float x, float y, bool flag) override;
  void AppendText(std::string&) const override {}

 private:
  FigureBox* box_;
  float height_, depth_, baselineOffset_;
  bool lineStart_;
  bool lineStartMarked_ = false, hidden_ = false;
};

class InferredSpace final : public Glyph {
 public:
  explicit InferredSpace(float width) : width_(width) {}
  bool StartsParagraph() const override { return false; }
  bool StartsLine() const override { return false; }
  bool IsInk() const override { return false; }
  bool BreakAfter() const override { return true; }
  bool BreakBeforeAllowed() const override { return false; }
  bool BreakAfterAllowed() const override { return true; }
  float Width() const override { return width_; }
  void Hide() override { width_ = 0; }
  void Place(float, float, bool) override {}
  void AppendText(std::string& out) const override { out += ' '; }

 private:
  float width_;
};

}  // namespace reflow_detail

// Line-breaking classes: a line must not start with a character of the first, nor end with one of
// the second.
bool IsNoBreakBefore(uint32_t c);
bool IsNoBreakAfter(uint32_t c);

}  // namespace velloria::pdf::reflow
