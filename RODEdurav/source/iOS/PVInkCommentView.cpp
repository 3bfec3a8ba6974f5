/*
 * Turns finger movements into strokes and paints them, for freehand drawing, for a signature, or
 * for showing strokes that already exist. Pan and tap gestures feed a small set of drawing steps
 * that extend the path, the bounding rectangle and the raw point lists together. The point lists
 * are the lasting record: after an undo, a redo, a resize or a device turn the path is replayed
 * from them. Undone strokes wait in a second list that is transformed along with the first, so a
 * redo still lands in the right place. In signature mode a pause brings up a dashed box with a
 * menu, and the next touch dismisses both before drawing can go on.
 */
#include "RODEdurav/source/iOS/PVInkCommentView.h"

#include "RODEdurav/source/iOS/PVInkSignatureContextMenu.h"

#include <algorithm>
#include <cmath>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVInkCommentHandler.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/Label.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"
#include "vellodoc/CurveFitting.h"

// Defined inside the namespace: the class name, which begins every override key and notification
// name, carries no qualification.
namespace talvoreader {
// The constant list is a macro that is expanded with BB_CONSTANT_DEFINITION. BB_CONSTANTS_CLASS
// has to name the class while the list expands, and is undefined afterwards so that another class
// can use the same scheme.
BB_DEFINE_CONSTANTS_CLASS(PVInkCommentViewConstants)
#define BB_CONSTANTS_CLASS PVInkCommentViewConstants
PV_INK_COMMENT_VIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS
}  // namespace talvoreader

namespace talvoreader {

namespace {

using mira::platform::AffineTransform;
using mira::platform::Point;
using mira::platform::Rect;
using mira::ui::GestureRecognizerState;

constexpr unsigned kSignatureAutoresizing = 45;  // flexible left, right, top and bottom margins
constexpr unsigned kDrawingAutoresizing = 18;    // flexible width and height
constexpr int32_t kInstructionToastStyle = 1;

// Pixels per point. The document view manager works in pixels and this view in points, so values
// are divided by this on the way in and multiplied by it on the way out.
double screenScale() { return zqdev::mainScreenScale(); }

bool sameRect(const Rect& a, const Rect& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
         a.size.height == b.size.height;
}

}  // namespace

// Configuring needs a live QorDocViewManager: passing null, or one whose token has expired, ends
// in a consistency failure in configureStrokeWidth.
mira::platform::Ref<PVInkCommentView> PVInkCommentView::initWithFrame(const Rect& frame, float width,
                                                                     const Color& color, bool drawingEnabled,
                                                                     bool inkSignature,
                                                                     mira::platform::Object* docController,
                                                                     QorDocViewManager* docViewManager) {
  auto view = mira::platform::make<PVInkCommentView>(frame, docController, docViewManager);
  view->configureStrokeWidth(width, color, drawingEnabled, inkSignature);
  return view;
}

PVInkCommentView::PVInkCommentView(const Rect& frame, mira::platform::Object* docController,
                                   QorDocViewManager* docViewManager)
    : View(frame), docController_(docController) {
  // Only the weak liveness token is kept, so the view neither prolongs the manager's life nor
  // holds a pointer that could dangle.
  if (docViewManager) docViewManager_ = docViewManager->getLivenessToken();
}

// The orientation observer captures a bare `this`, so it must be removed before the view's memory
// goes. Pending delayed calls are dropped for the same object.
PVInkCommentView::~PVInkCommentView() {
  if (mira::platform::Ref<PVInkSignatureContextMenu> menu = std::move(contextMenu_)) menu->dismissContextualMenu();
  if (orientationToken_) mira::platform::NotificationCenter::defaultCenter().removeObserver(orientationToken_.get());
  mira::platform::cancelPreviousPerformRequests(this);
}

// Null once the manager is gone. Callers that cannot work without it raise a consistency failure,
// while addFittedStroke falls back to a zoom of 1.
QorDocViewManager* PVInkCommentView::docViewManager() const {
  const std::shared_ptr<QorDocViewManager*> token = docViewManager_.lock();
  return token ? *token : nullptr;
}

PVInkCommentHandler* PVInkCommentView::inkHandler() const {
  QorDocViewManager* vm = docViewManager();
  PVCommentManager* cm = vm ? commentManagerOf(vm) : nullptr;
  if (!cm) MIRA_CONSISTENCY_FAILURE();
  auto* handler = dynamic_cast<PVInkCommentHandler*>(cm->getToolHandlerForType(kCommentToolInk));
  if (!handler) MIRA_CONSISTENCY_FAILURE();
  return handler;
}

// Puts the view in one of three modes: freehand drawing, signature, or plain display of stored
// strokes when both flags are false. Existing strokes and undone strokes are discarded.
void PVInkCommentView::configureStrokeWidth(float width, const Color& color, bool enableDrawing,
                                            bool forInkSignature) {
  setBackgroundColor(Color::white(0, 0));
  opaque = false;
  hasSetInitialBoundingRect_ = false;
  inkSignatureMode_ = false;
  strokeColor_ = color;
  strokeWidthInDocSpace_ = width;
  drawingEnabled_ = enableDrawing;
  drawPath_ = {};
  inkList_.clear();
  undoInkList_.clear();
  cachedTransform_ = AffineTransform::identity();
  QorDocViewManager* vm = docViewManager();
  if (!vm) MIRA_CONSISTENCY_FAILURE();
  // A provisional page: the first beginDraw replaces it with the page under the stroke's starting
  // point.
  pageNum_ = vm->getCurrentPage();
  inkSignatureMode_ = forInkSignature;
  setAutoresizingMask(forInkSignature ? kSignatureAutoresizing : kDrawingAutoresizing);
  // A view that only displays stored strokes gets no recognizers and no orientation observer. Its
  // strokes follow changes of the frame in layoutSubviews instead.
  if (enableDrawing || forInkSignature) {
    attachRecognizers();
    // The guard keeps a second configuration from registering a second observer, which would apply
    // the turn's transform twice.
    if (!orientationToken_) {
      orientationToken_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
          MiraPanAndZoomScrollViewConstants::notificationDocumentViewOrientationChanged(), nullptr,
          [this](const mira::platform::Notification&) { didChangeOrientation(); });
    }
  }
  if (forInkSignature && !signHereLabel_) {
    const bool tablet = UIApplication_QorUtils::isTablet();
    signHereLabel_ = mira::platform::make<mira::ui::Label>();
    signHereLabel_->setText(PVGetLocalizedString("IDS_SIGN_HERE_STR"));
    signHereLabel_->setFont(mira::platform::Font::boldSystemFontOfSize(
        tablet ? PVInkCommentViewConstants::signHereFontSizeTablet() : PVInkCommentViewConstants::signHereFontSizePhone()));
    signHereLabel_->setTextColor(tablet ? PVInkCommentViewConstants::signHereTabletColor()
                                        : PVInkCommentViewConstants::signHerePhoneColor());
    signHereLabel_->sizeToFit();
    const Rect b = bounds();
    const Rect f = signHereLabel_->frame();
    // Centred on whole points, with the size rounded up so the text is not cut. In bounds 300 wide
    // starting at 0, a label 80.4 wide gets x = floor(109.8) = 109 and width 81.
    signHereLabel_->setFrame({{std::floor(b.origin.x + (b.size.width - f.size.width) / 2),
                               std::floor(b.origin.y + (b.size.height - f.size.height) / 2)},
                              {std::ceil(f.size.width), std::ceil(f.size.height)}});
    addSubview(signHereLabel_.get());
  }
}

void PVInkCommentView::attachRecognizers() {
  auto pan = mira::platform::make<mira::ui::PanGestureRecognizer>(
      this, [this](mira::ui::GestureRecognizer* r) { handlePan(r); });
  auto tap = mira::platform::make<mira::ui::TapGestureRecognizer>(
      this, [this](mira::ui::GestureRecognizer* r) { handleTap(r); });
  if (!pan || !tap) MIRA_CONSISTENCY_FAILURE();
  addGestureRecognizer(pan.get());
  addGestureRecognizer(tap.get());
  // The references are kept so that detachRecognizers can later remove exactly these two.
  recognizers_.push_back(pan);
  recognizers_.push_back(tap);
}

void PVInkCommentView::detachRecognizers() {
  for (auto& r : recognizers_) removeGestureRecognizer(r.get());
  recognizers_.clear();
}

// --- Strokes ---

void PVInkCommentView::updateBoundingRectWithPoint(Point p) {
  // Valid only after beginDraw has started the rectangle from a real point; otherwise the stale or
  // zero edges would be stretched into the result.
  rectLeft_ = std::min(rectLeft_, float(p.x));
  rectRight_ = std::max(rectRight_, float(p.x));
  rectTop_ = std::min(rectTop_, float(p.y));
  rectBottom_ = std::max(rectBottom_, float(p.y));
}

// Starts a stroke. `create` is true for a live touch, which opens a new point list, and false for
// a replay, whose points are already stored and must not be recorded again.
void PVInkCommentView::beginDraw(Point point, bool create) {
  if (inkSignatureMode_) cancelShowBoundingBoxRequest();
  previousLocation_ = point;
  drawBoundingBox_ = false;
  // Runs once per drawing, until clearAndEnableDrawing resets the flag. It fixes the page and
  // remembers that page's rectangle and the galley origin, which didChangeOrientation compares
  // with the new layout.
  if (!startPointSet_) {
    const double s = screenScale();
    startPoint_ = {int32_t(point.x * s), int32_t(point.y * s)};
    QorDocViewManager* vm = docViewManager();
    if (!vm) MIRA_CONSISTENCY_FAILURE();
    // The point is made a pixel position in the galley by adding the scroll offset. At scale 2, a
    // touch at y = 100 with the view scrolled by 1000 pixels looks up galley y 1200.
    pageNum_ = vm->getPageAtGalleyY(vm->getScrollOffset().y + startPoint_.y);
    const QorRect r = vm->getPageRect(pageNum_);
    prevPageRect_ = {{r.x0 / s, r.y0 / s}, {(r.x1 - r.x0) / s, (r.y1 - r.y0) / s}};
    prevHorizontalGutter_ = vm->getGalleyOriginX();
    prevVerticalGutter_ = vm->getGalleyOriginY();
    startPointSet_ = true;
  }
  drawPath_.moveToPoint(previousLocation_);
  pathCurrent_ = previousLocation_;
  if (create) gestureInkList_ = Stroke{float(point.x), float(point.y)};
  if (hasSetInitialBoundingRect_) {
    updateBoundingRectWithPoint(previousLocation_);
  } else {
    // The first point sets all four edges. Taking min and max against the initial zeros would pull
    // the rectangle to the view's origin.
    rectLeft_ = rectRight_ = float(point.x);
    rectTop_ = rectBottom_ = float(point.y);
    hasSetInitialBoundingRect_ = true;
  }
}

// The path takes cubic curves, so the quadratic one is raised to an identical cubic: each control
// point lies two thirds of the way from an end to `c`. From (0,0) with c = (3,6) and e = (6,0),
// the controls are (2,4) and (4,4).
void PVInkCommentView::addQuadCurve(Point c, Point e) {
  const Point p0 = pathCurrent_;
  const Point c1{p0.x + 2.0 / 3 * (c.x - p0.x), p0.y + 2.0 / 3 * (c.y - p0.y)};
  const Point c2{e.x + 2.0 / 3 * (c.x - e.x), e.y + 2.0 / 3 * (c.y - e.y)};
  drawPath_.addCurveToPoint(e, c1, c2);
  pathCurrent_ = e;
}

// Extends the open stroke. The point is recorded and counted in the bounds before the distance
// test, so the stored stroke keeps movements that the path leaves out.
void PVInkCommentView::draw(Point point, bool create) {
  if (create && gestureInkList_) {
    gestureInkList_->push_back(float(point.x));
    gestureInkList_->push_back(float(point.y));
  }
  updateBoundingRectWithPoint(point);
  // Movements under one point in both directions add no curve. previousLocation_ stays put, so
  // slow movement adds up until it passes the limit.
  if (std::fabs(point.x - previousLocation_.x) < 1.0 && std::fabs(point.y - previousLocation_.y) < 1.0) return;
  // Each curve ends halfway to the new point and uses the previous point as its control, so
  // neighbouring curves join without a corner. With the previous point at (10,10) and the new one
  // at (14,10), the curve ends at (12,10). The remaining half is drawn by the next curve or by the
  // closing line in endDraw.
  const Point mid{(previousLocation_.x + point.x) / 2, (previousLocation_.y + point.y) / 2};
  addQuadCurve(previousLocation_, mid);
  previousLocation_ = point;
  setNeedsDisplay();
}

void PVInkCommentView::endDraw() {
  drawPath_.addLineToPoint(previousLocation_);
  pathCurrent_ = previousLocation_;
  if (gestureInkList_) {
    inkList_.push_back(std::move(*gestureInkList_));
    // A new stroke makes the undone ones unreachable: redoing them on top of it would give a
    // drawing that never existed.
    undoInkList_.clear();
  }
  gestureInkList_.reset();
  // A signature waits for the idle box, while a freehand drawing reports to the toolbar's undo and
  // redo buttons.
  if (inkSignatureMode_) {
    scheduleShowBoundingBox();
  } else {
    updateUndoRedoButtons();
  }
  setNeedsDisplay();
}

void PVInkCommentView::addDot(Point point) {
  beginDraw(point, true);
  // A second point one unit away gives the tap a segment that can be stroked, and the round cap
  // makes it look like a dot. A tap at (20,30) is stored as 20, 30, 20, 29.
  const Point below{point.x, point.y - 1};
  if (gestureInkList_) {
    gestureInkList_->push_back(float(below.x));
    gestureInkList_->push_back(float(below.y));
  }
  updateBoundingRectWithPoint(below);
  drawPath_.addLineToPoint(below);
  pathCurrent_ = below;
  if (gestureInkList_) inkList_.push_back(std::move(*gestureInkList_));
  gestureInkList_.reset();
  if (inkSignatureMode_) {
    scheduleShowBoundingBox();
  } else {
    updateUndoRedoButtons();
  }
  setNeedsDisplay();
}

// The bounds of the points alone, without the pen's width. The signature menu is placed against
// this rectangle.
Rect PVInkCommentView::currentRect() const {
  return {{rectLeft_, rectTop_}, {rectRight_ - rectLeft_, rectBottom_ - rectTop_}};
}

// The same bounds widened by the selection offset on each side, which is why the width and height
// grow by twice that amount. This is the dashed box that drawRect paints.
Rect PVInkCommentView::boundingRect() const {
  const double o = kInkSelectionFrameOffset;
  return {{rectLeft_ - o, rectTop_ - o}, {rectRight_ - rectLeft_ + 2 * o, rectBottom_ - rectTop_ + 2 * o}};
}

// Counts lines and curves but not moves, so a path that has only been positioned counts as zero
// and a single tap counts as one.
size_t PVInkCommentView::pathSegmentCount() const {
  size_t n = 0;
  for (const auto& e : drawPath_.elements())
    if (e.kind == mira::platform::BezierPath::Element::Line || e.kind == mira::platform::BezierPath::Element::Curve) ++n;
  return n;
}

// --- Replay, undo and redo ---

void PVInkCommentView::redrawPath(const AffineTransform* transform) {
  // Rebuilds the path from the stored strokes. A transform is written into the points themselves,
  // so it must describe the step from the last layout and be passed once; passing it again would
  // scale the drawing twice.
  drawPath_ = {};
  if (inkList_.empty() && undoInkList_.empty()) return;
  if (inkSignatureMode_ && signHereLabel_) signHereLabel_->setHidden(true);
  drawTransformedList(inkList_, transform, true);
  // Undone strokes are moved but not drawn. Without this, a redo after a resize or turn would
  // bring a stroke back in its old position.
  drawTransformedList(undoInkList_, transform, false);
  if (inkSignatureMode_) showBoundingBoxAndMenuOptions();
}

void PVInkCommentView::drawTransformedList(Strokes& list, const AffineTransform* t, bool shouldDraw) {
  for (Stroke& stroke : list) {
    if (t) {
      // Points are stored as x, y pairs. The bound `i + 1` leaves out a lone last number rather
      // than reading past the end.
      for (size_t i = 0; i + 1 < stroke.size(); i += 2) {
        const double x = stroke[i], y = stroke[i + 1];
        stroke[i] = float(t->a * x + t->c * y + t->tx);
        stroke[i + 1] = float(t->b * x + t->d * y + t->ty);
      }
    }
    if (!shouldDraw || stroke.size() < 2) continue;
    beginDraw({stroke[0], stroke[1]}, false);
    // Stored comments take the fitted curves. Live drawings and signatures are replayed through
    // draw, which gives the same midpoint curves as the original touch.
    if (!drawingEnabled_ && !inkSignatureMode_) {
      addFittedStroke(stroke);
      setNeedsDisplay();
      continue;
    }
    for (size_t i = 2; i + 1 < stroke.size(); i += 2) draw({stroke[i], stroke[i + 1]}, false);
    // Closes the half segment that draw leaves open, as endDraw does for a live stroke.
    drawPath_.addLineToPoint(previousLocation_);
    pathCurrent_ = previousLocation_;
    setNeedsDisplay();
  }
}

// A stored drawing (a selected comment) shows the curves its appearance on the page is drawn with:
// the same least-squares fit, its tolerance of one page unit brought to the view's scale, and the
// same straight segments for a stroke too long to be fitted.
void PVInkCommentView::addFittedStroke(const Stroke& stroke) {
  // The limit counts numbers, not points, and is tested on the stroke before repeats are dropped.
  // A stroke of 501 points has 1002 numbers and gets straight segments, even if fewer distinct
  // points remain.
  constexpr size_t kMaxFittedNumbers = 1000;
  std::vector<vellodoc::FitPoint> points;
  for (size_t i = 0; i + 1 < stroke.size(); i += 2) {
    const vellodoc::FitPoint p{stroke[i], stroke[i + 1]};
    updateBoundingRectWithPoint({p.x, p.y});
    // A resting pen repeats its point: repeats count once.
    if (!points.empty() && points.back().x == p.x && points.back().y == p.y) continue;
    points.push_back(p);
  }
  // There is at least one point here because drawTransformedList skips strokes with fewer than two
  // numbers. Another caller would have to keep to that.
  const Point first{points[0].x, points[0].y};
  std::vector<vellodoc::FitPoint> curves;
  QorDocViewManager* vm = docViewManager();
  // The value passed to the fit is the square of the zoom, so 4 at zoom 2. Without a manager or a
  // positive zoom it is 1.
  const double zoom = vm && vm->getZoomLevel() > 0 ? vm->getZoomLevel() : 1.0;
  if (stroke.size() > kMaxFittedNumbers) {
    for (size_t i = 1; i < points.size(); ++i) drawPath_.addLineToPoint({points[i].x, points[i].y});
  } else if (vellodoc::fitBezierCurves(points, zoom * zoom, curves) == 0) {
    // A single point (a tap) shows as a round dot of the pen's width.
    drawPath_.addLineToPoint(first);
  } else {
    // Four points describe one curve: start, two controls and end. The start is not passed on
    // because the path is already there.
    for (size_t s = 0; s + 3 < curves.size(); s += 4)
      drawPath_.addCurveToPoint({curves[s + 3].x, curves[s + 3].y}, {curves[s + 1].x, curves[s + 1].y},
                                {curves[s + 2].x, curves[s + 2].y});
  }
  previousLocation_ = pathCurrent_ = points.empty() ? first : Point{points.back().x, points.back().y};
}

void PVInkCommentView::recomputeBoundingRect() {
  // The replay adds every drawn point to a rectangle started afresh.
  hasSetInitialBoundingRect_ = false;
  // The zeros are placeholders: the cleared flag above makes the first replayed beginDraw
  // overwrite them.
  rectLeft_ = rectTop_ = rectRight_ = rectBottom_ = 0;
  redrawPath(nullptr);
}

void PVInkCommentView::undoPath() {
  if (inkList_.empty()) return;  // a late or repeated press
  // Strokes move between the lists last in, first out. With A, B and C drawn, two undos leave A in
  // inkList_ and C, B in undoInkList_, so the next redo returns B.
  undoInkList_.push_back(std::move(inkList_.back()));
  inkList_.pop_back();
  if (!inkList_.empty()) {
    recomputeBoundingRect();
  } else {
    // With no stroke left, a replay would never reach beginDraw. A full reset also lets the next
    // stroke choose its page again.
    clearAndEnableDrawing();
  }
  updateUndoRedoButtons();
}

void PVInkCommentView::redoPath() {
  if (undoInkList_.empty()) return;
  inkList_.push_back(std::move(undoInkList_.back()));
  undoInkList_.pop_back();
  recomputeBoundingRect();
  updateUndoRedoButtons();
}

// Returns the view to an empty, drawable state. undoInkList_ is deliberately left alone, because
// undoPath calls this just after moving the last stroke there and a redo must still find it.
void PVInkCommentView::clearAndEnableDrawing() {
  hasSetInitialBoundingRect_ = false;
  startPointSet_ = false;
  rectLeft_ = rectTop_ = rectRight_ = rectBottom_ = 0;
  cancelShowBoundingBoxRequest();
  drawingEnabled_ = true;
  // New recognizers replace the old ones, so that a stroke is never recorded twice.
  detachRecognizers();
  attachRecognizers();
  drawBoundingBox_ = false;
  drawPath_ = {};
  inkList_.clear();
  if (signHereLabel_) signHereLabel_->setHidden(false);
  setNeedsDisplay();
}

// Must follow each change to the freehand lists, since the buttons only mirror whether the two
// lists are empty.
void PVInkCommentView::updateUndoRedoButtons() {
  QorDocViewManager* vm = docViewManager();
  PVCommentManager* cm = vm ? commentManagerOf(vm) : nullptr;
  if (!cm) MIRA_CONSISTENCY_FAILURE();
  auto* handler = dynamic_cast<PVInkCommentHandlerIOS*>(cm->getToolHandlerForType(kCommentToolInk));
  if (!handler) MIRA_CONSISTENCY_FAILURE();
  handler->setUndoEnabled(!inkList_.empty());
  handler->setRedoEnabled(!undoInkList_.empty());
}

// --- Signature idle box ---

void PVInkCommentView::scheduleShowBoundingBox() {
  // Any earlier request is dropped first, so the delay counts from the latest stroke.
  cancelShowBoundingBoxRequest();
  // The delayed call holds the view weakly, so it does not keep the view alive while waiting.
  mira::platform::Weak<PVInkCommentView> weak(this);
  mira::platform::performAfterDelay(
      this,
      [weak] {
        if (auto self = weak.lock()) self->showBoundingBoxAndMenuOptions();
      },
      PVInkCommentViewConstants::showBoundingBoxTimeInterval());
}

void PVInkCommentView::showBoundingBoxAndMenuOptions() {
  if (!shouldShowContextMenu || inkList_.empty()) return;
  drawBoundingBox_ = true;
  // With drawing off, the next pan or tap dismisses the box instead of adding ink.
  drawingEnabled_ = false;
  setNeedsDisplay();
  // An open thickness picker belongs to the current menu, and replacing that menu would close it
  // under the user's finger.
  if (contextMenu_ && contextMenu_->isThicknessPickerMenuVisible()) return;
  if (mira::platform::Ref<PVInkSignatureContextMenu> previous = std::move(contextMenu_)) previous->dismissContextualMenu();
  contextMenu_ = mira::platform::make<PVInkSignatureContextMenu>(this);
  contextMenu_->showContextualMenuFromRect(currentRect(), this);
}

// Undoes both stages of the idle box: the request still waiting and the box and menu already
// shown. drawingEnabled_ is not restored here, so callers that want to draw again set it
// themselves.
void PVInkCommentView::cancelShowBoundingBoxRequest() {
  drawBoundingBox_ = false;
  mira::platform::cancelPreviousPerformRequests(this);
  if (mira::platform::Ref<PVInkSignatureContextMenu> menu = std::move(contextMenu_)) menu->dismissContextualMenu();
}

// --- Gestures ---

void PVInkCommentView::handlePan(mira::ui::GestureRecognizer* r) {
  MiraToast::dismissActiveToastsOfStyle(kInstructionToastStyle);
  const GestureRecognizerState state = r->state();
  const bool ending = state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled;
  // While the signature box is up, the whole pan is used to dismiss it. Nothing happens until the
  // pan ends; then drawing is enabled and the wait starts again, so the box returns if no stroke
  // follows.
  if (inkSignatureMode_ && !drawingEnabled_) {
    if (!ending) return;
    cancelShowBoundingBoxRequest();
    drawingEnabled_ = true;
    scheduleShowBoundingBox();
    setNeedsDisplay();
    return;
  }
  const Point at = r->locationInView(this);
  switch (state) {
    case GestureRecognizerState::Began: {
      // The pan is recognised once the finger has moved a little: the stroke starts where it
      // touched down.
      Point down = at;
      if (auto* pan = dynamic_cast<mira::ui::PanGestureRecognizer*>(r)) {
        const Point t = pan->translationInView(this);
        // If the finger touched at (100,100) and the pan is recognised at (108,100), the
        // translation is (8,0) and the stroke starts at (100,100). The draw call below then adds
        // the current point.
        down = {at.x - t.x, at.y - t.y};
      }
      beginDraw(down, true);
      if (down.x != at.x || down.y != at.y) draw(at, true);
      break;
    }
    case GestureRecognizerState::Changed: draw(at, true); break;
    // A cancelled stroke was drawn all the same: it is kept as a finished one.
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: endDraw(); break;
    default: break;
  }
}

void PVInkCommentView::handleTap(mira::ui::GestureRecognizer* r) {
  MiraToast::dismissActiveToastsOfStyle(kInstructionToastStyle);
  if (r->state() != GestureRecognizerState::Ended) return;
  if (inkSignatureMode_ && !drawingEnabled_) {
    cancelShowBoundingBoxRequest();
    drawingEnabled_ = true;
    scheduleShowBoundingBox();
    setNeedsDisplay();
    return;
  }
  addDot(r->locationInView(this));
}

// --- Layout and orientation ---

void PVInkCommentView::layoutSubviews() {
  View::layoutSubviews();
  QorDocViewManager* vm = docViewManager();
  if (!vm) MIRA_CONSISTENCY_FAILURE();
  const double s = screenScale();
  // Recomputed at each layout because the width on screen depends on how the page is shown. The
  // handler's result is divided by the screen scale to get points.
  strokeWidthInDeviceSpace_ = float(inkHandler()->strokeWidthToViewSpace(strokeWidthInDocSpace_, pageNum_) / s);
  if (inkSignatureMode_) return;
  const Rect f = frame();
  const bool zero = prevFrame_.size.width == 0 && prevFrame_.size.height == 0 && prevFrame_.origin.x == 0 &&
                    prevFrame_.origin.y == 0;
  // An all-zero previous frame means no layout has been recorded yet, so the strokes are taken to
  // fit the frame as it is.
  if (!sameRect(f, prevFrame_) && !zero) {
    // A view open for drawing does not scale its strokes with its frame; didChangeOrientation
    // moves them with the page.
    if (drawingEnabled_) return;
    const double sx = prevFrame_.size.width != 0 ? f.size.width / prevFrame_.size.width : 1;
    const double sy = prevFrame_.size.height != 0 ? f.size.height / prevFrame_.size.height : 1;
    // Stored before the early return below, because the points are rewritten in place and the next
    // ratio must start from this frame. Going from width 200 to 300 gives 1.5 and moves x = 40 to
    // 60. A mere move gives 1 and 1 and needs no replay, since points are relative to the view.
    prevFrame_ = f;
    cachedTransform_ = AffineTransform::scale(sx, sy);
    if (sx == 1 && sy == 1) return;
    redrawInvoked_ = true;
    redrawPath(&cachedTransform_);
    setNeedsDisplay();
    return;
  }
  prevFrame_ = f;
  redrawPath(nullptr);
  setNeedsDisplay();
}

void PVInkCommentView::didChangeOrientation() {
  if (inkSignatureMode_) {
    // An open thickness picker or menu follows the turn itself.
    if (contextMenu_ && contextMenu_->isThicknessPickerMenuVisible()) return;
    // Signature strokes are not transformed: the view has flexible margins but a fixed size, so
    // only the box and menu are shown again.
    showBoundingBoxAndMenuOptions();
    return;
  }
  QorDocViewManager* vm = docViewManager();
  if (!vm) MIRA_CONSISTENCY_FAILURE();
  const double s = screenScale();
  const QorRect r = vm->getPageRect(pageNum_);
  const Rect page{{r.x0 / s, r.y0 / s}, {(r.x1 - r.x0) / s, (r.y1 - r.y0) / s}};
  const double w0 = prevPageRect_.size.width, h0 = prevPageRect_.size.height;
  // The old size was read first; the new rectangle then becomes the base for the next turn, so
  // successive turns build on each other.
  prevPageRect_ = page;
  const double gx = vm->getGalleyOriginX(), gy = vm->getGalleyOriginY();
  const double ox = prevHorizontalGutter_, oy = prevVerticalGutter_;
  prevHorizontalGutter_ = int32_t(gx);
  prevVerticalGutter_ = int32_t(gy);
  // A size of zero means that no stroke has fixed a page yet, so the scale stays 1.
  const double sx = w0 > 0 ? page.size.width / w0 : 1, sy = h0 > 0 ? page.size.height / h0 : 1;
  // Keeps each point at the same place on its page: take off the old galley origin, scale, add the
  // new one, with the origins turned from pixels into points. At screen scale 2, with sx = 1.5, ox
  // = 20 and gx = 40, tx is (40 - 30) / 2 = 5. A point on the old origin, x = 10, goes to 15 + 5 =
  // 20, which is the new origin.
  const AffineTransform t{sx, 0, 0, sy, (gx - sx * ox) / s, (gy - sy * oy) / s};
  redrawInvoked_ = true;
  redrawPath(&t);
  setNeedsDisplay();
}

// --- Drawing ---

void PVInkCommentView::drawRect(const Rect& /*rect*/) {
  mira::platform::GraphicsContext* ctx = mira::platform::GraphicsContext::current();
  if (!ctx) return;
  if (redrawInvoked_) {
    ctx->clearRect(bounds());
    redrawInvoked_ = false;
    cachedTransform_ = AffineTransform::identity();
  }
  // A copy is styled and stroked, so the width, cap and join are not left on drawPath_.
  mira::platform::BezierPath path = drawPath_;
  // Signatures use the given width directly, while other ink uses the width that layoutSubviews
  // derived from the page.
  path.lineWidth = inkSignatureMode_ ? strokeWidthInDocSpace_ : strokeWidthInDeviceSpace_;
  path.lineCapStyle = mira::platform::LineCap::Round;
  path.lineJoinStyle = mira::platform::LineJoin::Round;
  ctx->setStrokeColor(strokeColor_);
  path.stroke();
  const std::vector<double> dash{PVInkCommentViewConstants::dashLinePaintedSegmentLength(),
                                 PVInkCommentViewConstants::dashLineUnpaintedSegmentLength()};
  // The box is stroked while the ink colour is still set, so it matches the pen. The signature
  // lines below switch to their own colour.
  if (drawBoundingBox_) {
    mira::platform::BezierPath box = mira::platform::BezierPath::bezierPathWithRect(boundingRect());
    box.lineWidth = PVInkCommentViewConstants::dashLineWidth();
    box.dashPattern = dash;
    box.stroke();
  }
  // Dashed lines along the top and bottom edges mark the signing area, whether or not anything has
  // been drawn.
  if (inkSignatureMode_) {
    const Rect b = bounds();
    mira::platform::BezierPath lines;
    lines.moveToPoint({b.origin.x, b.origin.y});
    lines.addLineToPoint({b.origin.x + b.size.width, b.origin.y});
    lines.moveToPoint({b.origin.x, b.origin.y + b.size.height});
    lines.addLineToPoint({b.origin.x + b.size.width, b.origin.y + b.size.height});
    lines.lineWidth = PVInkCommentViewConstants::dashLineWidth();
    lines.dashPattern = dash;
    ctx->setStrokeColor(PVInkCommentViewConstants::dashedLineColor());
    lines.stroke();
  }
}

}  // namespace talvoreader
