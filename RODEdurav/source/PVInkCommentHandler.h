// The tool handler of ink (freehand drawings and ink signatures, comment type 6): the creation
// mode of the tool, strokes captured on screen turned into a page-space ink list and created on the
// document thread, and an existing comment's ink list flattened back to galley pixels so that a
// platform view can show it while the comment is moved or resized. Views, the toolbar and the
// signature screens belong to the platform half.
//
// Flattened stroke format (one float array and an element count): for each stroke its number n of
// coordinate values, then x0, y0, x1, y1, ... The element count is the number of strokes plus the
// sum of all n. Buffers come from our own views but are walked defensively: a count that is not a
// whole number from 0 on, or that runs past the end of the buffer, ends the walk; a stroke holding
// a coordinate that is not finite is dropped.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RODEdurav/source/PVCommentToolHandler.h"
#include "talvoreader/QorGeometry.h"
#include "talvoreader/QorRunnable.h"
#include "zq/Handles.h"
#include "zq/Vector.h"

namespace zqdoc {
class Comment;
}

namespace talvoreader {

enum QorInkToolMode : int32_t {
  kInkToolModeNone = 0,
  kInkToolModeFreehand = 1,
  kInkToolModeSignature = 2,
};

// One stroke's coordinates x, y alternating.
using PVInkStroke = std::vector<double>;
using PVInkStrokes = std::vector<PVInkStroke>;

class PVInkCommentHandler : public PVCommentToolHandler {
 public:
  explicit PVInkCommentHandler(PVCommentManager* manager) : PVCommentToolHandler(manager) {}
  ~PVInkCommentHandler() override;

  bool handleTap(PVComment* comment, QorPoint point, QorPageNum page, bool forTool) override;
  void exitTool(PVComment* comment) override;
  // Colour, opacity, thickness and move/resize when comments may change; delete when they may be
  // removed.
  uint32_t getSupportedOperations(PVComment* comment) override;
  bool wantsViewSnapping() override { return true; }
  void continueCreation() override {}
  // A platform view of the active comment's strokes inside its galley rectangle.
  mira::ui::View* getViewForMoveResize(PVComment* comment) override;

  // --- Added operations ---
  // A platform view that shows the flattened strokes (galley pixels) inside the integer rectangle.
  virtual mira::ui::View* createPlatformInkView(const float* strokes, int32_t count, const QorRect& rect,
                                                QorPageNum page, float red, float green, float blue, float opacity,
                                                float width) = 0;
  // Page units to view pixels at the current zoom.
  virtual float strokeWidthToViewSpace(float width, QorPageNum page);
  virtual void startSignatureAtPoint(QorPoint galleyPoint, QorPageNum page) = 0;
  virtual bool prepareToLeaveTool() = 0;
  // Begins freehand drawing.
  virtual void createInkComment() = 0;

  // The long-press menu's commands: tool 6 granted and no creation under way, then freehand
  // drawing, or a signature placed at the galley point.
  void addFreehand();
  void addSignature(QorPoint galleyPoint, QorPageNum page);
  // Enters a mode only from mode 0; mode 0 can always be set. False when refused.
  bool setCreationMode(QorInkToolMode mode);
  QorInkToolMode getCreationMode() const { return creationMode_; }

  // UI thread: the strokes (view pixels) and the rectangle (view pixels) converted to page space
  // and posted to the document thread for creation. Nothing happens for a count of 0 or less.
  void postCreateInkComment(const float* strokes, int32_t count, const QorRealRect& viewRect,
                            const zq::String& author, QorPageNum page, float red, float green, float blue,
                            float opacity, float width);
  // UI thread: the page-space ink list (a Vector per stroke of numbers) flattened to galley pixels,
  // whole numbers. The caller owns the new array.
  void flattenInkListVector(const vqt::Vector& inkList, float** strokes, int32_t* count, QorPageNum page);

  // Document thread: creates the comment from the creation property dictionary, fills `out` with
  // the page rectangle and asks for its repaint.
  static std::shared_ptr<zqdoc::Comment> createInkCommentImpl(QorDocument* document, const PVInkStrokes& inkList,
                                                              const QorRealRect& pageRect, const zq::String& author,
                                                              QorPageNum page, float red, float green, float blue,
                                                              float opacity, float width, QorInkToolMode mode,
                                                              QorDocRect& out);
  // The creation property dictionary, in its order (type, page, author when not empty, colour,
  // opacity, width, ink list of boxed doubles, rectangle, signature flag).
  static vqt::Dict creationProperties(const PVInkStrokes& inkList, const QorRealRect& pageRect,
                                      const std::string& author, QorPageNum page, float red, float green,
                                      float blue, float opacity, float width, QorInkToolMode mode);

  // The strokes of a flattened buffer, walked as the header says; `convert` (optional) maps each
  // point.
  template <typename Convert>
  static PVInkStrokes walkStrokes(const float* strokes, int32_t count, Convert convert);
  static PVInkStrokes walkStrokes(const float* strokes, int32_t count);

  const float* strokeBuffer() const { return strokeBuffer_.get(); }

 protected:
  // Replaces the stroke buffer (the old one freed).
  void setStrokeBuffer(std::unique_ptr<float[]> buffer) { strokeBuffer_ = std::move(buffer); }

 private:
  std::unique_ptr<float[]> strokeBuffer_;
  QorInkToolMode creationMode_ = kInkToolModeNone;
};

template <typename Convert>
PVInkStrokes PVInkCommentHandler::walkStrokes(const float* strokes, int32_t count, Convert convert) {
  PVInkStrokes out;
  if (!strokes) return out;
  int64_t i = 0;
  while (i < count) {
    const float nf = strokes[i];
    // A count must be a whole number from 0 that fits in what is left.
    if (!(nf >= 0) || nf != static_cast<float>(static_cast<int64_t>(nf)) || nf > float(count - i - 1)) break;
    const int64_t n = static_cast<int64_t>(nf);
    PVInkStroke stroke;
    stroke.reserve(static_cast<size_t>(n));
    bool finite = true;
    for (int64_t k = 0; k + 1 < n; k += 2) {
      const double x = strokes[i + 1 + k], y = strokes[i + 2 + k];
      if (!std::isfinite(x) || !std::isfinite(y)) {
        finite = false;
        break;
      }
      const auto p = convert(x, y);
      stroke.push_back(p.x);
      stroke.push_back(p.y);
    }
    if (finite) out.push_back(std::move(stroke));
    i += n + 1;
  }
  return out;
}

// Carries one new ink comment to the document thread, with its own copies of the strokes and the
// author.
class PVInkCommentCreateRunnable final : public QorRunnable {
 public:
  PVInkCommentCreateRunnable(PVInkCommentHandler* handler, PVInkStrokes inkList, const QorRealRect& pageRect,
                             float red, float green, float blue, float opacity, float width,
                             const zq::String& author, QorPageNum page, QorInkToolMode mode);
  void operator()() override;

 private:
  PVInkCommentHandler* handler_;
  PVInkStrokes inkList_;
  QorRealRect pageRect_;
  float red_, green_, blue_, opacity_, width_;
  std::string author_;
  QorPageNum page_;
  QorInkToolMode mode_;
};

}  // namespace talvoreader
