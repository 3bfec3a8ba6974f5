// The platform half of the ink tool: freehand drawing in a PVInkCommentView laid over the pages
// view with the ink toolbar pushed and navigation gestures (group 0) locked, committed as ink
// comments on Done or dropped on Cancel, and the view that shows an existing ink comment while it
// is moved or resized.
//
// A drawing may cross pages (continuous mode): its strokes are grouped by the page under each
// stroke's first point and each group becomes one ink comment on its own page, converted with that
// page, so no ink lands outside the page it belongs to. Ink signatures (creation mode 2) end
// without a comment until the signature screens exist.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "RODEdurav/source/PVInkCommentHandler.h"
#include "RODEdurav/source/iOS/PVInkCommentView.h"
#include "RODEdurav/source/iOS/PVInkToolbarViewController.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"

namespace talvoreader {

class PVInkCommentHandlerIOS : public PVInkCommentHandler {
 public:
  using Strokes = PVInkCommentView::Strokes;

  // The comment manager owns the result.
  static PVInkCommentHandlerIOS* create(PVCommentManager* manager) { return new PVInkCommentHandlerIOS(manager); }
  explicit PVInkCommentHandlerIOS(PVCommentManager* manager) : PVInkCommentHandler(manager) {}
  ~PVInkCommentHandlerIOS() override;

  void continueCreation() override;
  mira::ui::View* createPlatformInkView(const float* strokes, int32_t count, const QorRect& rect, QorPageNum page,
                                        float red, float green, float blue, float opacity, float width) override;
  void startSignatureAtPoint(QorPoint galleyPoint, QorPageNum page) override;
  bool prepareToLeaveTool() override { return true; }
  void createInkComment() override;

  // Ends the current creation without creating anything (also the last step of a commit).
  void endCreation();
  // Done: continues once an author name exists.
  void finishCreation();
  // Creates the view's strokes as comments (one per page touched), then ends creation. `page` is
  // the page of strokes whose page cannot be told.
  void commitInkView(PVInkCommentView* view, float xOffset, float yOffset, QorPageNum page, float width);
  // Strokes in points and their bounds {left, top, right, bottom} in points, to one comment.
  void createInkCommentFromStrokes(const Strokes& inkList, const std::array<float, 4>& bounds, float xOffset,
                                   float yOffset, QorPageNum page, float width, const mira::platform::Color& color);
  // Points times the screen scale plus the offsets, in the flattened stroke format.
  static std::unique_ptr<float[]> FlattenInkList(const Strokes& inkList, int32_t* count, float xOffset,
                                                 float yOffset);
  // The reverse: points relative to an origin in pixels. Walked as any stroke buffer is.
  static Strokes inkListFromFlattened(const float* strokes, int32_t count, float originX, float originY);
  void resetSelectedState();
  void undoStroke();
  void redoStroke();
  void setUndoEnabled(bool enabled);
  void setRedoEnabled(bool enabled);
  static std::string getPencilToolInstruction();

  PVInkCommentView* inkView() const { return inkView_.get(); }
  PVInkToolbarViewController* toolbarController() const { return toolbar_.get(); }
  QorPageNum page() const { return page_; }

 private:
  // The page under a stroke's first point (view points), or `fallback`.
  QorPageNum pageOfStroke(const PVInkCommentView::Stroke& stroke, QorPageNum fallback) const;
  void dropInkView();

  std::unique_ptr<PVInkToolbarViewController> toolbar_;
  mira::platform::Ref<PVInkCommentView> inkView_;
  // The last move/resize view, kept apart while a freehand drawing holds inkView_.
  mira::platform::Ref<PVInkCommentView> moveResizeView_;
  QorPageNum page_ = -1;
  bool drawing_ = false;  // the freehand view is shown and group 0 is locked
};

}  // namespace talvoreader
