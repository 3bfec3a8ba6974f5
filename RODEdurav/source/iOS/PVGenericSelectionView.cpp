/*
 * Turns finger drags on a selection box and its grabbers into new frames, and draws the box's line
 * and snap guides. A pan reaches moveResizeBeganWithGrabber, then moveResize for each step, then
 * moveResizeEnded; the start call must come first because it records the drag direction, the touch
 * point and the starting rectangle that the later steps compare with. Each step is worked out in
 * points, checked against the page in galley pixels and applied with setFrame. The end of a drag
 * stores the content rectangle in page coordinates, from which getQorRect can rebuild the box's
 * place after the document has been laid out anew, and then posts the notification.
 */
#include "RODEdurav/source/iOS/PVGenericSelectionView.h"

#include <algorithm>
#include <cmath>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVCommentToolHandler.h"
#include "RODEdurav/source/iOS/PVCommentsToolbarViewController.h"
#include "RODEdurav/source/iOS/PVGSVRulers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/GestureRecognizers.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"

BB_DEFINE_CONSTANTS_CLASS(PVGenericSelectionViewConstants)
#define BB_CONSTANTS_CLASS PVGenericSelectionViewConstants
PV_GENERIC_SELECTION_VIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using talvoreader::QorDocViewManager;
using talvoreader::QorRect;
using C = PVGenericSelectionViewConstants;

namespace {

constexpr const char* kGrabberImage = "ios_c_grabber";

// The app's resource bundle is tried first and the general lookup second, so the result is null
// only when both fail. The callers cope with null: the grabber gets an empty size and
// grabberOffset becomes 0.
Ref<mira::platform::Image> grabberImage() {
  Ref<mira::platform::Image> image;
  if (talvoreader::QorApp* app = talvoreader::QorApp::GetIfRegistered())
    if (const mira::platform::Bundle* bundle = app->getResourceBundle())
      image = UIImage_BuildingBlocks::imageNamedBundle(kGrabberImage, *bundle);
  if (!image) image = UIImage_BuildingBlocks::imageNamed(kGrabberImage);
  return image;
}

// Negative insets grow the rectangle, which is how a content rectangle becomes a frame: inset by
// -16, a 100 wide rectangle at x 50 becomes 132 wide at x 34. Insetting by the same positive
// amount undoes it.
Rect inset(const Rect& r, double dx, double dy) {
  return Rect::make(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}

// A rectangle in points as galley pixels: the origin and the size each truncated.
QorRect toPixels(const Rect& r, double s) {
  // With scale 2, x 10.3 and width 5.4 give 20 and 20 + 10 = 30, while edgesToPixels gives 20 and
  // 31 for the same rectangle. The width here does not depend on the position, so a box that is
  // only moved keeps its pixel size.
  const int32_t left = int32_t(r.origin.x * s), top = int32_t(r.origin.y * s);
  return {left, top, left + int32_t(r.size.width * s), top + int32_t(r.size.height * s)};
}

// The same by its edges, each truncated: a resize step keeps the edge it does not move where it was
// (truncating the origin and the size apart would pull that edge in by up to a pixel per step).
QorRect edgesToPixels(const Rect& r, double s) {
  return {int32_t(r.origin.x * s), int32_t(r.origin.y * s), int32_t((r.origin.x + r.size.width) * s),
          int32_t((r.origin.y + r.size.height) * s)};
}

// Rectangles that merely share an edge do not overlap, so a box whose right edge lies exactly on
// the page's left edge counts as off the page.
bool overlaps(const QorRect& a, const QorRect& p) {
  return !(a.x1 <= p.x0 || a.x0 >= p.x1 || a.y1 <= p.y0 || a.y0 >= p.y1);
}

// Used both to place the grabbers and, in resize, to find where the dragged one is now, so the two
// cannot disagree. The default case stands for the right middle.
Point grabberPosition(const Rect& r, int32_t type) {
  const double minX = r.origin.x, minY = r.origin.y, maxX = minX + r.size.width, maxY = minY + r.size.height;
  const double midY = minY + r.size.height / 2;
  switch (type) {
    case kPVGSVLeftTop: return {minX, minY};
    case kPVGSVRightTop: return {maxX, minY};
    case kPVGSVLeftBottom: return {minX, maxY};
    case kPVGSVRightBottom: return {maxX, maxY};
    case kPVGSVLeftMiddle: return {minX, midY};
    default: return {maxX, midY};
  }
}

// The margins facing away from a grabber's own corner or side are the flexible ones. When the box
// is resized they take up the change and the grabber stays on its corner; a middle grabber has
// both vertical margins flexible and so stays halfway down.
unsigned grabberAutoresizing(int32_t type) {
  using namespace mira::ui;
  switch (type) {
    case kPVGSVLeftTop: return FlexibleRightMargin | FlexibleBottomMargin;
    case kPVGSVRightTop: return FlexibleLeftMargin | FlexibleBottomMargin;
    case kPVGSVLeftBottom: return FlexibleRightMargin | FlexibleTopMargin;
    case kPVGSVRightBottom: return FlexibleLeftMargin | FlexibleTopMargin;
    case kPVGSVLeftMiddle: return FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin;
    default: return FlexibleLeftMargin | FlexibleTopMargin | FlexibleBottomMargin;
  }
}

}  // namespace

// --- Grabbers ---

PVGSVGrabberView::PVGSVGrabberView(Point point, Ref<mira::platform::Image> image, int32_t type)
    : ImageView(image), grabberType_(type) {
  const mira::platform::Size size = image ? image->size() : mira::platform::Size{};
  // The centre of the image, not its corner, lies on the point, so half of the image hangs over
  // the selection line on either side.
  setFrame(Rect::make(point.x - size.width / 2, point.y - size.height / 2, size.width, size.height));
  userInteractionEnabled = true;
  exclusiveTouch = true;
  auto pan = mira::platform::make<mira::ui::PanGestureRecognizer>(
      this, [this](mira::ui::GestureRecognizer* g) { handleGrabberPan(g); });
  addGestureRecognizer(pan.get());
}

void PVGSVGrabberView::handleGrabberPan(mira::ui::GestureRecognizer* recognizer) {
  mira::ui::View* own = recognizer->view();
  // The box is found through the view tree and not stored, so a grabber that has been taken out of
  // its box ignores the gesture.
  auto* box = dynamic_cast<PVGenericSelectionView*>(own ? own->superview() : nullptr);
  if (!box) return;
  // Ending the drag posts a notification whose observers may let go of the box; this reference
  // keeps it alive until the handler returns.
  Ref<PVGenericSelectionView> keep(box);
  // Measured in the box's superview because the box itself moves and grows under the finger; a
  // location in its own coordinates would shift with every step.
  const Point location = recognizer->locationInView(box->superview());
  switch (recognizer->state()) {
    case mira::ui::GestureRecognizerState::Began:
      box->moveResizeBeganWithGrabber(grabberType_, location);
      break;
    case mira::ui::GestureRecognizerState::Changed:
      box->moveResize(location);
      static_cast<mira::ui::PanGestureRecognizer*>(recognizer)->setTranslation({0, 0}, box);
      break;
    case mira::ui::GestureRecognizerState::Ended:
      box->moveResizeEnded();
      break;
    default:
      break;
  }
}

// --- The box ---

double PVGenericSelectionView::grabberOffset() {
  // Worked out once at the first call and kept for the life of the process, so all boxes share one
  // offset. If the image cannot be loaded at that moment, the offset stays 0.
  static const double g = [] {
    Ref<mira::platform::Image> image = grabberImage();
    return image ? image->size().width / 2 : 0.0;
  }();
  return g;
}

// With a grabber offset of 10 and the default frame offset of 6 this is 2 * (6 + 20) = 52 points.
// It limits the whole frame, not the content inside it.
double PVGenericSelectionView::minimumSize() { return 2 * (C::selectionFrameOffset() + 2 * grabberOffset()); }

PVGenericSelectionView::PVGenericSelectionView(const Rect& contentRect, mira::ui::View* contentView,
                                               talvoreader::PVCommentToolHandler* handler,
                                               QorDocViewManager* docViewManager, int32_t pageNum,
                                               Point innerOffset, int32_t resizeType, bool moveable,
                                               bool rulersEnabled)
    : contentView_(contentView),
      pageNum_(pageNum),
      resizeType_(resizeType),
      moveable_(moveable),
      rulersEnabled_(rulersEnabled),
      innerOffset_(innerOffset) {
  // The controller is kept weakly along with its protocol pointer. Without a manager, or with a
  // controller that lacks the protocol, the reference stays empty and drag steps are dropped for
  // want of a page.
  if (docViewManager) {
    Ref<mira::platform::Object> controller = docViewManager->getDocViewController();
    if (auto* protocol = dynamic_cast<talvoreader::MiraDocControllerProtocol*>(controller.get()))
      docController_ = talvoreader::MiraWeakDocController(controller.get(), protocol);
  }
  const double g = grabberOffset();
  // The distance from the frame to the content view on each side: room for half a grabber plus the
  // gap between line and content, less any margin the content view already has inside itself. With
  // offset 10, gap 6 and inner margin 4 it is 12.
  contentOffset_ = {C::selectionFrameOffset() + g - innerOffset.x, C::selectionFrameOffset() + g - innerOffset.y};
  // The frame has to be set before the content view and the grabbers are placed, since both are
  // laid out from bounds().
  setFrame(inset(contentRect, -contentOffset_.x, -contentOffset_.y));
  setBackgroundColor(mira::platform::Color::clearColor());
  opaque = false;
  if (contentView_) {
    contentView_->setFrame(inset(bounds(), contentOffset_.x, contentOffset_.y));
    // From here on the content view follows the box by autoresizing: setFrame on the box is enough
    // to stretch it, and the redraw mode has it drawn again at the new size instead of scaled.
    contentView_->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
    contentView_->contentMode = mira::ui::ContentMode::Redraw;
    addSubview(contentView_.get());
  }
  autoresizesSubviews = true;
  viewSnapping_ = handler && handler->wantsViewSnapping();
  if (resizeType_ != kPVGSVResizeNone || moveable_) {
    // The grabbers are centred on this rectangle, one grabber offset inside the bounds, so that
    // their outer halves still fit within the view. drawRect and resize use the same inset.
    const Rect on = inset(bounds(), g, g);
    if (resizeType_ == kPVGSVResizeCorners) {
      for (int32_t t : {kPVGSVLeftTop, kPVGSVRightTop, kPVGSVLeftBottom, kPVGSVRightBottom}) addGrabber(t, on);
    } else if (resizeType_ == kPVGSVResizeWidth) {
      for (int32_t t : {kPVGSVLeftMiddle, kPVGSVRightMiddle}) addGrabber(t, on);
    }
    // A box that can be resized but not moved also gets this recognizer; its whole-box drags reach
    // moveResize, which then does nothing because neither resizing_ nor moveable_ is set.
    auto pan = mira::platform::make<mira::ui::PanGestureRecognizer>(
        this, [this](mira::ui::GestureRecognizer* r) { handlePan(r); });
    addGestureRecognizer(pan.get());
  }
  userInteractionEnabled = true;
  auto tap = mira::platform::make<mira::ui::TapGestureRecognizer>(
      this, [this](mira::ui::GestureRecognizer* r) { handleTap(r); });
  addGestureRecognizer(tap.get());
  // The notification block holds the box weakly, otherwise the registration would keep it alive
  // and the destructor that removes the observer would never run. Locking it gives a reference
  // that lasts while the comment is deactivated.
  mira::platform::Weak<PVGenericSelectionView> weak(this);
  toolToken_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      talvoreader::PVCommentsToolbarViewControllerConstants::notificationCommentToolSelected(), nullptr,
      [weak](const mira::platform::Notification&) {
        if (Ref<PVGenericSelectionView> self = weak.lock()) self->handleToolbarGesture();
      });
}

PVGenericSelectionView::~PVGenericSelectionView() {
  if (toolToken_) mira::platform::NotificationCenter::defaultCenter().removeObserver(toolToken_.get());
}

void PVGenericSelectionView::addGrabber(int32_t type, const Rect& on) {
  auto grabber = mira::platform::make<PVGSVGrabberView>(grabberPosition(on, type), grabberImage(), type);
  grabber->setAutoresizingMask(grabberAutoresizing(type));
  addSubview(grabber.get());
  grabbers_[type] = grabber;
}

QorDocViewManager* PVGenericSelectionView::docViewManager() const {
  return talvoreader::MiraDocViewManagerOf(docController_.lock());
}

// The inverse of the growth done in the constructor, so it is right only while contentOffset_ is
// the offset with which the frame was last set.
Rect PVGenericSelectionView::contentRect() const { return inset(frame(), contentOffset_.x, contentOffset_.y); }

bool PVGenericSelectionView::pageRect(QorRect& out) const {
  QorDocViewManager* manager = docViewManager();
  if (!manager) return false;
  out = manager->getPageRect(pageNum_);
  return true;
}

void PVGenericSelectionView::handlePan(mira::ui::GestureRecognizer* recognizer) {
  // A box that can neither move nor resize gets no pan recognizer, and this check keeps direct
  // calls from starting a drag on it.
  if (!moveable_ && resizeType_ == kPVGSVResizeNone) return;
  Ref<PVGenericSelectionView> keep(this);
  const Point location = recognizer->locationInView(recognizer->view() ? recognizer->view()->superview() : nullptr);
  switch (recognizer->state()) {
    case mira::ui::GestureRecognizerState::Began:
      moveResizeBeganWithGrabber(kPVGSVWholeBox, location);
      break;
    case mira::ui::GestureRecognizerState::Changed:
      moveResize(location);
      static_cast<mira::ui::PanGestureRecognizer*>(recognizer)->setTranslation({0, 0}, superview());
      break;
    case mira::ui::GestureRecognizerState::Ended:
      moveResizeEnded();
      break;
    default:
      break;
  }
}

void PVGenericSelectionView::handleTap(mira::ui::GestureRecognizer*) {
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(C::notificationTapOnGSV(), this);
}

void PVGenericSelectionView::handleToolbarGesture() {
  QorDocViewManager* manager = docViewManager();
  talvoreader::PVCommentManager* cm = manager ? talvoreader::commentManagerOf(manager) : nullptr;
  if (cm && cm->isCommentActive()) cm->deActivateComment();
}

void PVGenericSelectionView::moveResizeBeganWithGrabber(int32_t grabber, Point location) {
  if (!moveable_ && resizeType_ == kPVGSVResizeNone) return;
  touchPoint_ = location;
  // The content rectangle at the start of the drag is the reference for snapping: its width,
  // height and ratio are what later steps snap to.
  beginRect_ = contentRect();
  if (resizeType_ != kPVGSVResizeNone) {
    // Relies on the enum order, with the four corners and two middles as 0 to 5. The whole box, 6,
    // falls outside the range and leaves resizing_ false, so moveResize picks the move branch.
    const bool grabberDrag = grabber >= kPVGSVLeftTop && grabber <= kPVGSVRightMiddle;
    dragDir_ = grabberDrag ? grabber : kPVGSVWholeBox;
    resizing_ = grabberDrag;
  }
  if (rulersEnabled_ && (moveable_ || (resizeType_ != kPVGSVResizeNone && resizing_))) {
    // Created at the first drag that needs them and reused afterwards.
    if (!rulers_) rulers_ = mira::platform::make<PVGSVRulers>(this, docViewManager());
    // A moveable box shows all four lines, even while a grabber is dragged. One that only changes
    // width shows just the line of the side being pulled.
    rulers_->setVisibility(moveable_ || dragDir_ == kPVGSVLeftMiddle, moveable_ || dragDir_ == kPVGSVRightMiddle,
                           moveable_, moveable_);
    rulersVisible_ = true;
    setNeedsDisplay();
  }
}

void PVGenericSelectionView::moveResize(Point location) {
  if (!moveable_ && resizeType_ == kPVGSVResizeNone) return;
  QorRect page;
  // The document view is going away: the step is dropped.
  if (!pageRect(page)) return;
  if (resizing_) {
    resize(location, page);
  } else if (moveable_) {
    move(location, page);
  }
}

void PVGenericSelectionView::move(Point location, const QorRect& page) {
  const Rect f = frame();
  const double s = zqdev::mainScreenScale();
  const Point d{location.x - touchPoint_.x, location.y - touchPoint_.y};
  // Each step is measured from the previous one, and the touch point advances even if the step is
  // then dropped, so a later step does not carry the dropped distance.
  touchPoint_ = location;
  const Rect candidate = Rect::make(f.origin.x + d.x, f.origin.y + d.y, f.size.width, f.size.height);
  const QorRect c = toPixels(candidate, s);
  // A candidate wholly off the page is ignored and the box stays where the last accepted step put
  // it.
  if (!overlaps(c, page)) return;
  if (c.x0 >= page.x0 && c.y0 >= page.y0 && c.x1 <= page.x1 && c.y1 <= page.y1) {
    if (d.x != 0 || d.y != 0) {
      setFrame(candidate);
      hasMoved_ = true;
    }
  } else {
    // The candidate sticks out of the page, so it is pushed back inside and, if larger than the
    // page, cut to the page's size. At scale 2 a page 800 pixels wide ends at 400 points; a box
    // 100 wide dragged to x 350 reaches pixel 900 and is put at 400 - 100 = 300.
    const double pl = page.x0 / s, pt = page.y0 / s, pr = page.x1 / s, pb = page.y1 / s;
    const double h = std::min(f.size.height, pb - pt), w = std::min(f.size.width, pr - pl);
    const double y = c.y1 >= page.y1 ? pb - h : (c.y0 > page.y0 ? candidate.origin.y : pt);
    const double x = c.x1 >= page.x1 ? pr - w : (c.x0 > page.x0 ? candidate.origin.x : pl);
    const Rect clamped = Rect::make(x, y, w, h);
    // Truncation in toPixels can hide a small overhang, so the result is tested again in points.
    // The 1e-9 allows for rounding in the divisions by the scale; a box that still sticks out is
    // not applied.
    if (x >= pl - 1e-9 && y >= pt - 1e-9 && x + w <= pr + 1e-9 && y + h <= pb + 1e-9) {
      if (!(clamped == f)) {
        setFrame(clamped);
        hasMoved_ = true;
      }
    }
  }
  // Set even when the frame did not change, for example at a page edge, so the end of such a drag
  // is still announced.
  moveResizeInitiated_ = true;
  if (rulersEnabled_ && rulers_) rulers_->update();
}

void PVGenericSelectionView::resize(Point location, const QorRect& page) {
  const int32_t k = dragDir_;
  if (k < kPVGSVLeftTop || k > kPVGSVRightMiddle) return;
  const double s = zqdev::mainScreenScale();
  const double g = grabberOffset(), m = minimumSize();
  // Unlike move, a resize step is measured from the grabber's present centre and not from the last
  // touch. After a step was held back by a limit, the edge meets the finger again as soon as the
  // finger returns into range.
  const Point c = convertPointToView(grabberPosition(inset(bounds(), g, g), k), superview());
  Point d{location.x - c.x, location.y - c.y};
  const Rect f = frame();
  const double W = bounds().size.width, H = bounds().size.height;
  const bool left = k == kPVGSVLeftTop || k == kPVGSVLeftBottom || k == kPVGSVLeftMiddle;
  const bool top = k == kPVGSVLeftTop || k == kPVGSVRightTop;
  // True for the corners, which the enum numbers 0 to 3; the two middle grabbers leave the height
  // alone.
  const bool vertical = k <= kPVGSVRightBottom;
  // Limits the shift so that the frame keeps the minimum size. With width 100, minimum 52 and the
  // left edge pulled 70 to the right, 100 - 70 = 30 is too small, so the shift becomes 48 and the
  // width 52.
  if (left) {
    if (W - d.x < m) d.x = W - m;
  } else if (W + d.x < m) {
    d.x = m - W;
  }
  if (vertical) {
    if (top) {
      if (H - d.y < m) d.y = H - m;
    } else if (H + d.y < m) {
      d.y = m - H;
    }
  } else {
    d.y = 0;
  }
  Rect n = f;
  // On the left side and the top the origin moves by what the size loses, which leaves the
  // opposite edge in place.
  if (left) {
    n.origin.x += d.x;
    n.size.width -= d.x;
  } else {
    n.size.width += d.x;
  }
  if (vertical) {
    if (top) {
      n.origin.y += d.y;
      n.size.height -= d.y;
    } else {
      n.size.height += d.y;
    }
  }
  // Snapping comes before the page limits, because a snapped size can be larger than the dragged
  // one and must still be cut to the page.
  if (viewSnapping_) n = snap(n);
  const QorRect px = edgesToPixels(n, s);
  if (overlaps(px, page)) {
    const QorRect i{std::max(px.x0, page.x0), std::max(px.y0, page.y0), std::min(px.x1, page.x1),
                    std::min(px.y1, page.y1)};
    // Cutting the rectangle to the page can make it smaller than the limits applied above, so the
    // minimum is tested again and such a step leaves the frame unchanged. Height is not tested for
    // width-only boxes, as their grabbers do not control it.
    const bool tooNarrow = (i.x1 - i.x0) / s < m;
    const bool tooLow = resizeType_ != kPVGSVResizeWidth && (i.y1 - i.y0) / s < m;
    if (!tooNarrow && !tooLow) {
      const Rect r = Rect::make(i.x0 / s, i.y0 / s, (i.x1 - i.x0) / s, (i.y1 - i.y0) / s);
      if (!(r == frame())) {
        setFrame(r);
        hasResized_ = true;
      }
    }
  }
  moveResizeInitiated_ = true;
  setNeedsDisplay();
  if (rulersEnabled_ && rulers_) rulers_->update();
}

// Takes and returns a frame but compares content rectangles, since the ratio to keep is the
// content's and the constant border around it would distort it.
Rect PVGenericSelectionView::snap(const Rect& frame) {
  Rect c = inset(frame, contentOffset_.x, contentOffset_.y);
  const Rect& b = beginRect_;
  // The ratios below divide by these values; with an empty rectangle the frame is returned
  // unsnapped and the snap direction stays as it was.
  if (!(c.size.height > 0) || !(b.size.height > 0) || !(b.size.width > 0)) return frame;
  const double r = c.size.width / c.size.height, r0 = b.size.width / b.size.height, e = r - r0;
  const double dW = c.size.width - b.size.width, dH = c.size.height - b.size.height;
  const double diagonal = C::resizeDiagonalThreshold();
  // The ratio error is turned into points so that it can be compared with a threshold. Starting
  // from 200 by 100 and dragged to 260 by 120, the ratios are 2.167 and 2, which gives about 21.7
  // and 10, both under 72. This test comes first, so small changes snap to the ratio before the
  // width or height tests are reached.
  if (std::fabs(e * c.size.width / r0) <= diagonal && std::fabs(e * c.size.height / r0) <= diagonal) {
    // The new size is the mean of the dragged size and the one that fits the starting ratio. For
    // 260 by 120 with ratio 2 the width is (260 + 240) / 2 = 250 and the height 125.
    double cw, ch;
    if (e > 0) {
      cw = (c.size.width + r0 * c.size.height) / 2;
      ch = cw / r0;
    } else {
      ch = (c.size.height + c.size.width / r0) / 2;
      cw = r0 * ch;
    }
    // The corner opposite the dragged one must stay where the drag began, so the origin is worked
    // back from the starting right or bottom edge. The right bottom corner needs nothing, as its
    // drag leaves the origin alone.
    if (dragDir_ == kPVGSVLeftTop) {
      c.origin.x = b.origin.x + b.size.width - cw;
      c.origin.y = b.origin.y + b.size.height - ch;
    } else if (dragDir_ == kPVGSVRightTop) {
      c.origin.y = b.origin.y + b.size.height - ch;
    } else if (dragDir_ == kPVGSVLeftBottom) {
      c.origin.x = b.origin.x + b.size.width - cw;
    }
    c.size = {cw, ch};
    // Kept for drawSnappedLine, which picks the guide line by it.
    snapDirection_ = kPVGSVSnapDiagonal;
  } else if (std::fabs(dW) <= C::resizeSmallThreshold() && std::fabs(dH) >= C::resizeDirectionThreshold()) {
    c.origin.x = b.origin.x;
    c.size.width = b.size.width;
    snapDirection_ = kPVGSVSnapVertical;
  } else if (std::fabs(dH) <= C::resizeSmallThreshold() && std::fabs(dW) >= C::resizeDirectionThreshold()) {
    c.origin.y = b.origin.y;
    c.size.height = b.size.height;
    snapDirection_ = kPVGSVSnapHorizontal;
  } else {
    snapDirection_ = kPVGSVSnapNone;
  }
  return inset(c, -contentOffset_.x, -contentOffset_.y);
}

void PVGenericSelectionView::moveResizeEnded() {
  Ref<PVGenericSelectionView> keep(this);
  dragDir_ = kPVGSVWholeBox;
  resizing_ = false;
  if (snapDirection_ != kPVGSVSnapNone) {
    snapDirection_ = kPVGSVSnapNone;
    setNeedsDisplay();
  }
  // A touch that never led to a completed step ends here, without a notification.
  if (!moveResizeInitiated_) return;
  // Comes before the notification so that observers reading currentRect see the final position.
  updateRect();
  if (rulersEnabled_ && rulers_) {
    rulers_->hide();
    rulersVisible_ = false;
  }
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(C::notificationGSVMoved(), this);
}

void PVGenericSelectionView::updateRect() {
  QorDocViewManager* manager = docViewManager();
  if (!manager) return;
  const QorRect g = toPixels(contentRect(), zqdev::mainScreenScale());
  const zq::RealPoint a = manager->galleyPointToPage({double(g.x0), double(g.y0)}, pageNum_);
  const zq::RealPoint b = manager->galleyPointToPage({double(g.x1), double(g.y1)}, pageNum_);
  // Put in order because the page's axes may run against the galley's, which would swap the two
  // corners.
  currentRect_ = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void PVGenericSelectionView::updateContentViewFrame(const Rect& contentRect, Point innerOffset) {
  innerOffset_ = innerOffset;
  const double g = grabberOffset();
  // The offsets must be replaced before the frame is worked out, because contentRect() later
  // subtracts them from that frame.
  contentOffset_ = {C::selectionFrameOffset() + g - innerOffset.x, C::selectionFrameOffset() + g - innerOffset.y};
  const Rect grown = inset(contentRect, -contentOffset_.x, -contentOffset_.y);
  QorRect page;
  if (!pageRect(page)) return;
  const double s = zqdev::mainScreenScale();
  const double pl = page.x0 / s, pt = page.y0 / s, pr = page.x1 / s, pb = page.y1 / s;
  // The size is first limited to the page and then the box is shifted inside it. With the page's
  // right edge at 400 and a grown box 100 wide at x 350, x becomes 300 and the width is kept.
  const double w = std::min(grown.size.width, pr - pl), h = std::min(grown.size.height, pb - pt);
  double x = std::max(grown.origin.x, pl), y = std::max(grown.origin.y, pt);
  if (grown.origin.y + h > pb) y = pb - h;
  if (grown.origin.x + w > pr) x = pr - w;
  setFrame(Rect::make(x, y, w, h));
  // Makes hasMoved report this change just like a drag.
  moveResizeInitiated_ = true;
  updateRect();
  setNeedsDisplay();
}

bool PVGenericSelectionView::hasMoved(QorRect& rect) {
  // The rectangle is filled in whatever the return value is. Without a manager it cannot be
  // converted and stays in galley pixels.
  rect = toPixels(contentRect(), zqdev::mainScreenScale());
  if (QorDocViewManager* manager = docViewManager()) manager->galleyToViewRect(rect);
  return moveResizeInitiated_;
}

void PVGenericSelectionView::setResizeGrabbersVisibility(bool visible) {
  // Slots for grabbers that the resize type does not use are null.
  for (const auto& grabber : grabbers_)
    if (grabber) grabber->setHidden(!visible);
}

void PVGenericSelectionView::drawRect(const Rect&) {
  mira::platform::GraphicsContext* ctx = mira::platform::GraphicsContext::current();
  if (!ctx) return;
  const double g = grabberOffset();
  Rect r = inset(bounds(), g, g);
  // Without grabbers the line has no centres to run through, so it moves closer to the content:
  // with the default constants and no inner margin, 2 points away instead of 6.
  if (resizeType_ == kPVGSVResizeNone) r = inset(r, C::drawRectOffset(), C::drawRectOffset());
  // While a moveable box shows its rulers, these mark the edges and the line is left out.
  const bool visible = !(moveable_ && rulersVisible_) && selectionRectVisible_;
  if (visible) {
    ctx->setStrokeColor(C::selectionRectColor());
    ctx->setLineWidth(1.0);
    // A stroke is centred on its path, so half a point of inset keeps the 1 point line just inside
    // the rectangle.
    ctx->strokeRect(inset(r, 0.5, 0.5));
  }
  drawSnappedLine(r);
}

void PVGenericSelectionView::drawSnappedLine(const Rect& r) {
  if (snapDirection_ == kPVGSVSnapNone) return;
  const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  const double e = C::resizeSnapLineExtraLength();
  mira::platform::BezierPath line;
  if (snapDirection_ == kPVGSVSnapHorizontal) {
    line.moveToPoint({x - e, y + h / 2});
    line.addLineToPoint({x + w + e, y + h / 2});
  } else if (snapDirection_ == kPVGSVSnapVertical) {
    line.moveToPoint({x + w / 2, y - e});
    line.addLineToPoint({x + w / 2, y + h + e});
  } else {
    // The extra length is split along the diagonal so that the line sticks out by the same
    // distance at either end whatever the shape. For a square box, 40 points become about 28.3 in
    // each direction.
    const double a = std::atan(h / w), ex = e * std::cos(a), ey = e * std::sin(a);
    // The diagonal runs through the dragged corner and the fixed one opposite it, so two opposite
    // grabbers share a line.
    if (dragDir_ == kPVGSVLeftTop || dragDir_ == kPVGSVRightBottom) {
      line.moveToPoint({x - ex, y - ey});
      line.addLineToPoint({x + w + ex, y + h + ey});
    } else if (dragDir_ == kPVGSVRightTop || dragDir_ == kPVGSVLeftBottom) {
      line.moveToPoint({x - ex, y + h + ey});
      line.addLineToPoint({x + w + ex, y - ey});
    } else {
      return;
    }
  }
  line.lineWidth = 1.0;
  line.dashPattern = {4.0, 6.0};
  line.lineCapStyle = mira::platform::LineCap::Round;
  if (mira::platform::GraphicsContext* ctx = mira::platform::GraphicsContext::current())
    ctx->setStrokeColor(C::selectionRectColor());
  line.stroke();
}

void PVGenericSelectionView::didMoveToWindow() {
  // This is where a new box gets its page rectangle, before any drag; leaving a window changes
  // nothing.
  if (window()) updateRect();
}

MiraPlatformView::IntegralRect PVGenericSelectionView::getQorRect(QorDocViewManager* manager) {
  Rect r = frame();
  talvoreader::PVCommentManager* cm = manager ? talvoreader::commentManagerOf(manager) : nullptr;
  const double s = zqdev::mainScreenScale();
  if (cm) {
    talvoreader::PVComment* comment = cm->getActiveComment();
    talvoreader::PVCommentToolHandler* handler = comment ? cm->getToolHandlerForComment(comment) : nullptr;
    // Until updateRect has run with a manager the stored rectangle has no width, and the present
    // frame is used instead. Otherwise the place is derived from page coordinates, which stay
    // valid when zooming changes the galley, and grown by the content offset back to a frame.
    if (handler && currentRect_.x2 > currentRect_.x1) {
      QorRect g;
      handler->pageRectToGalleyRect(g, comment, {currentRect_.x1, currentRect_.y1, currentRect_.x2, currentRect_.y2});
      r = inset(Rect::make(g.x0 / s, g.y0 / s, (g.x1 - g.x0) / s, (g.y1 - g.y0) / s), -contentOffset_.x,
                -contentOffset_.y);
    }
  }
  const QorRect p = toPixels(r, s);
  return {p.x0, p.y0, p.x1, p.y1};
}
