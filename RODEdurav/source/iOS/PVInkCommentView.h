// The view that captures and draws ink strokes: laid over the pages view while freehand drawing
// runs (drawing enabled), built from an existing comment's strokes inside the move/resize box
// (drawing disabled, strokes scaled with the box), and the drawing area of a signature (signature
// mode: a dashed box after an idle pause). Strokes are kept in the view's points and drawn as one
// path smoothed through the midpoints of successive samples; they can be undone and redone.
//
// The bounding rectangle always covers the strokes shown: undo and redo compute it again from the
// remaining strokes, so a comment made from it never covers ink that was taken back. A pan the
// system cancels ends its stroke as a lifted finger does (the ink was drawn and stays). Undo with
// no stroke and redo with nothing undone (a late or repeated button press) do nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/uikit/View.h"
#include "talvoreader/QorGeometry.h"

namespace mira::ui {
class GestureRecognizer;
class Label;
}  // namespace mira::ui

namespace talvoreader {

class PVInkCommentHandler;
class PVInkCommentHandlerIOS;
class PVInkSignatureContextMenu;
class QorDocViewManager;

#define PV_INK_COMMENT_VIEW_CONSTANTS(X)                     \
  X(double, showBoundingBoxTimeInterval, 2.0)                \
  X(float, dashLinePaintedSegmentLength, 4.0f)               \
  X(float, dashLineUnpaintedSegmentLength, 2.0f)             \
  X(float, dashLineWidth, 1.0f)                              \
  X(color, dashedLineColor, 0.5703125, 0.5703125, 0.5703125, 1.0) \
  X(float, signHereFontSizePhone, 13.0f)                     \
  X(float, signHereFontSizeTablet, 22.0f)                    \
  X(color, signHerePhoneColor, 0.45703125, 0.45703125, 0.45703125, 1.0) \
  X(color, signHereTabletColor, 0.67578125, 0.67578125, 0.67578125, 1.0)
BB_DECLARE_CONSTANTS(PVInkCommentViewConstants, PV_INK_COMMENT_VIEW_CONSTANTS);

// Grows the ink view's bounding box on every side (the selection box's frame offset).
inline constexpr double kInkSelectionFrameOffset = 6;

class PVInkCommentView : public mira::ui::View {
 public:
  // One stroke: x0, y0, x1, y1, ... in the view's points.
  using Stroke = std::vector<float>;
  using Strokes = std::vector<Stroke>;
  using Point = mira::platform::Point;
  using Rect = mira::platform::Rect;
  using Color = mira::platform::Color;

  // initWithFrame:usingWidth:usingColor:hasDrawingEnabled:forInkSignature:docController: — the
  // document-view manager is the one the document controller shows.
  static mira::platform::Ref<PVInkCommentView> initWithFrame(const Rect& frame, float width, const Color& color,
                                                             bool drawingEnabled, bool inkSignature,
                                                             mira::platform::Object* docController,
                                                             QorDocViewManager* docViewManager);
  PVInkCommentView(const Rect& frame, mira::platform::Object* docController, QorDocViewManager* docViewManager);
  ~PVInkCommentView() override;

  void configureStrokeWidth(float width, const Color& color, bool enableDrawing, bool forInkSignature);

  // Strokes: create records the points, otherwise they are only drawn (replay).
  void beginDraw(Point point, bool create);
  void draw(Point point, bool create);
  void endDraw();
  // A dot: a stroke of (x, y) and (x, y - 1).
  void addDot(Point point);
  void updateBoundingRectWithPoint(Point point);
  // The bounding rectangle grown by the selection frame offset.
  Rect boundingRect() const;
  Rect currentRect() const;

  // Rebuilds the path from the stored strokes, each first mapped by the transform when given.
  void redrawPath(const mira::platform::AffineTransform* transform);
  void drawTransformedList(Strokes& list, const mira::platform::AffineTransform* transform, bool shouldDraw);
  // Adds a stored stroke to the path as the page's appearance draws it.
  void addFittedStroke(const Stroke& stroke);

  void undoPath();
  void redoPath();
  void clearAndEnableDrawing();
  void updateUndoRedoButtons();

  // The dashed box of a finished signature and, when the context menu is on, a new menu over it
  // (in place of the last one, unless that one's thickness picker or menu is open).
  void showBoundingBoxAndMenuOptions();
  // Hides the box and its menu and forgets a pending showing.
  void cancelShowBoundingBoxRequest();
  // The box and menu again after the usual pause.
  void showBoundingBoxAfterPause() { scheduleShowBoundingBox(); }
  PVInkSignatureContextMenu* contextMenu() const { return contextMenu_.get(); }

  // Gesture and notification actions.
  void handlePan(mira::ui::GestureRecognizer* recognizer);
  void handleTap(mira::ui::GestureRecognizer* recognizer);
  void didChangeOrientation();

  void layoutSubviews() override;
  void drawRect(const Rect& rect) override;

  // --- Properties ---
  QorDocViewManager* docViewManager() const;
  QorPoint startPoint() const { return startPoint_; }
  const Strokes& inkList() const { return inkList_; }
  void setInkList(Strokes strokes) { inkList_ = std::move(strokes); }
  const Strokes& undoInkList() const { return undoInkList_; }
  float rectLeft() const { return rectLeft_; }
  float rectTop() const { return rectTop_; }
  float rectRight() const { return rectRight_; }
  float rectBottom() const { return rectBottom_; }
  const mira::platform::BezierPath& drawPath() const { return drawPath_; }
  const Color& strokeColor() const { return strokeColor_; }
  float strokeWidthInDocSpace() const { return strokeWidthInDocSpace_; }
  void setStrokeWidthInDocSpace(float w) { strokeWidthInDocSpace_ = w; }
  float strokeWidthInDeviceSpace() const { return strokeWidthInDeviceSpace_; }
  bool inkSignatureMode() const { return inkSignatureMode_; }
  bool shouldShowContextMenu = false;
  Point previousLocation() const { return previousLocation_; }
  bool hasSetInitialBoundingRect() const { return hasSetInitialBoundingRect_; }
  bool drawingEnabled() const { return drawingEnabled_; }
  bool startPointSet() const { return startPointSet_; }
  bool drawBoundingBox() const { return drawBoundingBox_; }
  QorPageNum pageNum() const { return pageNum_; }
  const mira::platform::AffineTransform& cachedTransform() const { return cachedTransform_; }
  mira::ui::Label* signHereLabel() const { return signHereLabel_.get(); }
  // The number of path segments drawn (lines and curves), for the view's users and tests.
  size_t pathSegmentCount() const;

 private:
  PVInkCommentHandler* inkHandler() const;
  void attachRecognizers();
  void detachRecognizers();
  void scheduleShowBoundingBox();
  // The bounding rectangle from the strokes kept, or none.
  void recomputeBoundingRect();
  void addQuadCurve(Point control, Point end);

  mira::platform::Weak<mira::platform::Object> docController_;
  std::weak_ptr<QorDocViewManager*> docViewManager_;
  QorPoint startPoint_{0, 0};
  Strokes inkList_, undoInkList_;
  std::optional<Stroke> gestureInkList_;
  float rectLeft_ = 0, rectTop_ = 0, rectRight_ = 0, rectBottom_ = 0;
  mira::platform::BezierPath drawPath_;
  Point pathCurrent_;
  Color strokeColor_;
  float strokeWidthInDocSpace_ = 0, strokeWidthInDeviceSpace_ = 0;
  bool inkSignatureMode_ = false;
  Point previousLocation_;
  bool hasSetInitialBoundingRect_ = false;
  bool drawingEnabled_ = false;
  bool startPointSet_ = false;
  Rect prevPageRect_;
  int32_t prevHorizontalGutter_ = 0, prevVerticalGutter_ = 0;
  Rect prevFrame_;
  bool redrawInvoked_ = false;
  mira::platform::AffineTransform cachedTransform_;
  bool drawBoundingBox_ = false;
  QorPageNum pageNum_ = 0;
  mira::platform::Ref<mira::ui::Label> signHereLabel_;
  std::vector<mira::platform::Ref<mira::ui::GestureRecognizer>> recognizers_;
  mira::platform::Ref<mira::platform::Object> orientationToken_;
  mira::platform::Ref<PVInkSignatureContextMenu> contextMenu_;
};

}  // namespace talvoreader
