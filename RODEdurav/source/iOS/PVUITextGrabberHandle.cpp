/*
 * Shows one end of a text selection as an icon on a pole and turns drags of it into moves of that
 * end. updateGrabberPosition stores the end's two page points; frameFromSelectionRect derives from
 * them both the frame and rotation_, which layoutSubviews then reads to place icon and pole, so
 * the frame has to be worked out before the layout. A pan goes the other way, from finger to page
 * point to the selector's moveHandle, with a loupe shown until it ends. Galley coordinates are
 * pixels and view frames are points, hence the conversions by the screen scale.
 */
#include "RODEdurav/source/iOS/PVUITextGrabberHandle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "RODEdurav/source/PVTextSelector.h"
#include "RODEdurav/source/iOS/PVMagnifierView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/Label.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "RODEdurav/source/iOS/MiraTextSelectorIOS.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"

BB_DEFINE_CONSTANTS_CLASS(PVUITextGrabberHandleConstants)
#define BB_CONSTANTS_CLASS PVUITextGrabberHandleConstants
PVUITEXTGRABBERHANDLE_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;

namespace {

// A strong reference shared by the whole program: the handle stays alive until another one or null
// is set.
Ref<PVUITextGrabberHandle>& leftView() {
  static Ref<PVUITextGrabberHandle> v;
  return v;
}
Ref<PVUITextGrabberHandle>& rightView() {
  static Ref<PVUITextGrabberHandle> v;
  return v;
}

}  // namespace

PVGrabberPole::PVGrabberPole(const Rect& frame) : View(frame) {
  setBackgroundColor(mira::platform::Color::clearColor());
  opaque = false;
}

void PVGrabberPole::drawRect(const Rect&) {
  const Rect b = bounds();
  mira::platform::BezierPath line;
  line.lineWidth = 1.0;
  line.lineCapStyle = mira::platform::LineCap::Round;
  // The pole's frame is as thick as the icon across the line's direction, so the thin line runs
  // through the middle and meets the icon's centre.
  if (isVertical) {
    line.moveToPoint({b.origin.x + b.size.width / 2, b.origin.y});
    line.addLineToPoint({b.origin.x + b.size.width / 2, b.origin.y + b.size.height});
  } else {
    line.moveToPoint({b.origin.x, b.origin.y + b.size.height / 2});
    line.addLineToPoint({b.origin.x + b.size.width, b.origin.y + b.size.height / 2});
  }
  if (mira::platform::GraphicsContext* ctx = mira::platform::GraphicsContext::current())
    ctx->setStrokeColor(mira::platform::Color::blueColor());
  line.stroke();
}

PVUITextGrabberHandle::PVUITextGrabberHandle(const Rect& frame, mira::platform::Object* docController,
                                             talvoreader::PVTextSelector* textSelector, int32_t page,
                                             bool isStartHandle)
    : View(frame), isStartHandle_(isStartHandle), docController_(docController), textSelector_(textSelector),
      page_(page) {
  const char* name = isStartHandle ? "mp_textselection_left" : "mp_textselection_right";
  Ref<mira::platform::Image> image;
  if (const mira::platform::Bundle* bundle = talvoreader::QorApp::Get().getResourceBundle())
    image = UIImage_BuildingBlocks::imageNamedBundle(name, *bundle);
  // The application bundle's generated images sit beside the viewer's resource bundle.
  if (!image) image = UIImage_BuildingBlocks::imageNamed(name);
  iconView_ = mira::platform::make<mira::ui::ImageView>(image);
  // Without an image the icon sizes keep their initial values, and the frame is computed from
  // those.
  if (image) {
    iconHeight_ = float(image->size().height);
    iconWidth_ = float(image->size().width);
  }
  pole_ = mira::platform::make<PVGrabberPole>(Rect{});
  addSubview(iconView_.get());
  addSubview(pole_.get());
  opaque = false;
  userInteractionEnabled = true;
  // Keeps other views from receiving touches while this handle is held, so the two handles are not
  // dragged at once.
  exclusiveTouch = true;
  // The view owns the recognizer and the recognizer owns the closure, so a counted reference to
  // the handle in it would be a cycle. The bare pointer is enough because the handle is the one
  // holding the recognizer.
  auto pan = mira::platform::make<mira::ui::PanGestureRecognizer>(
      this, [this](mira::ui::GestureRecognizer* g) { handlePan(g); });
  addGestureRecognizer(pan.get());
}

PVUITextGrabberHandle::~PVUITextGrabberHandle() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void PVUITextGrabberHandle::setLeftView(PVUITextGrabberHandle* view) { leftView() = Ref<PVUITextGrabberHandle>(view); }
PVUITextGrabberHandle* PVUITextGrabberHandle::getLeftView() { return leftView().get(); }
void PVUITextGrabberHandle::setRightView(PVUITextGrabberHandle* view) {
  rightView() = Ref<PVUITextGrabberHandle>(view);
}
PVUITextGrabberHandle* PVUITextGrabberHandle::getRightView() { return rightView().get(); }

// The handle may outlive the selector, for instance through the shared left and right references.
// The pointer is cleared and the loupe taken down here, so a drag still under way moves nothing
// from now on.
void PVUITextGrabberHandle::forgetTextSelector() {
  textSelector_ = nullptr;
  if (magnifier_) magnifier_->removeFromSuperview();
  magnifier_ = nullptr;
  removeFromSuperview();
}

// The document controller's manager comes first, and the selector's is used when the controller is
// gone or has none. The result is borrowed, not kept alive by the handle.
talvoreader::QorDocViewManager* PVUITextGrabberHandle::docViewManager() const {
  Ref<mira::platform::Object> controller = docController_.lock();
  auto* c = dynamic_cast<talvoreader::MiraDocControllerProtocol*>(controller.get());
  if (c && c->hasDocViewManager()) return c->docViewManager();
  return textSelector_ ? textSelector_->getDocViewManager() : nullptr;
}

mira::ui::View* PVUITextGrabberHandle::pagesView() const {
  mira::ui::View* pages = talvoreader::selectionPagesView(docViewManager());
  return pages ? pages : superview();
}

void PVUITextGrabberHandle::updateGrabberPosition(const zq::RealPoint* pair) {
  first_ = pair[0];
  second_ = pair[1];
  const IntegralRect r = frameFromSelectionRect(first_, second_, docViewManager());
  const double scale = zqdev::mainScreenScale();
  setFrame(Rect{{r.left / scale, r.top / scale}, {(r.right - r.left) / scale, (r.bottom - r.top) / scale}});
  // Asked for explicitly because rotation_ may have changed while the frame's size stayed the
  // same, and the icon would then remain on the wrong side.
  setNeedsLayout();
}

// Gives the frame in galley pixels and, on the way, sets rotation_ for the next layout. Without a
// manager it returns an empty rectangle and leaves rotation_ as it was.
MiraPlatformView::IntegralRect PVUITextGrabberHandle::frameFromSelectionRect(const zq::RealPoint& first,
                                                                            const zq::RealPoint& second,
                                                                            talvoreader::QorDocViewManager* manager) {
  if (!manager) return {};
  const zq::RealPoint g1 = manager->pagePointToGalley(first, page_);
  const zq::RealPoint g2 = manager->pagePointToGalley(second, page_);
  const double scale = zqdev::mainScreenScale();
  const int32_t E = int32_t(iconHeight_ * scale);
  const int32_t F = int32_t(iconWidth_ * scale);
  const int32_t K = int32_t(PVUITextGrabberHandleConstants::grabbersHitAreaBuffer() * scale);
  const int32_t base = isStartHandle_ ? 0 : 180;
  int32_t r;
  // An edge taller than it is wide gives 0 or 180, any other gives 90 or 270; equal extents count
  // as horizontal. A start handle from (100, 50) to (100, 80) gets 0, with the icon above, and an
  // end handle on the same edge gets 180, with the icon below. For an end handle 180 + 270 = 450
  // wraps to 90.
  if (std::fabs(g1.x - g2.x) < std::fabs(g1.y - g2.y)) r = g1.y > g2.y ? base + 180 : base;
  else r = g1.x >= g2.x ? base + 90 : base + 270;
  rotation_ = r % 360;
  const double xmin = std::min(g1.x, g2.x), xmax = std::max(g1.x, g2.x);
  const double ymin = std::min(g1.y, g2.y), ymax = std::max(g1.y, g2.y);
  double l = 0, t = 0, rt = 0, b = 0;
  // The frame covers the edge, the icon beyond one end of it, and the touch buffer K on every side
  // but the pole's free end. For the edge (100, 50) to (100, 80) at rotation 0, with E = F = 20
  // and K = 10, it runs from (80, 20) to (120, 80).
  switch (rotation_) {
    case 0: l = xmin - F / 2 - K, t = ymin - E - K, rt = xmin + F / 2 + K, b = ymax; break;
    case 90: l = xmin, t = ymin - E / 2 - K, rt = xmax + F + K, b = ymin + E / 2 + K; break;
    case 180: l = xmin - F / 2 - K, t = ymin, rt = xmin + F / 2 + K, b = ymax + E + K; break;
    default: l = xmin - F - K, t = ymin - E / 2 - K, rt = xmax, b = ymin + E / 2 + K; break;
  }
  IntegralRect out{int32_t(l), int32_t(t), int32_t(rt), int32_t(b)};
  if (out.right < out.left) std::swap(out.left, out.right);
  if (out.bottom < out.top) std::swap(out.top, out.bottom);
  return out;
}

// More than a query: it works the frame out again from the stored points with the manager given,
// and so also writes rotation_.
MiraPlatformView::IntegralRect PVUITextGrabberHandle::getQorRect(talvoreader::QorDocViewManager* manager) {
  if (!manager) return {};
  return frameFromSelectionRect(first_, second_, manager);
}

void PVUITextGrabberHandle::layoutSubviews() {
  View::layoutSubviews();
  const double a = PVUITextGrabberHandleConstants::grabbersHitAreaBuffer();
  const Rect b = bounds();
  const double X = b.origin.x, Y = b.origin.y, W = b.size.width, H = b.size.height;
  const double iw = iconWidth_, ih = iconHeight_;
  // Undoes the sums of frameFromSelectionRect, now in points. At scale 1 its frame of 40 by 60,
  // with an icon of 20 and a buffer of 10, puts the icon at (10, 10) and the pole at (10, 30) with
  // a height of 60 - 10 - 20 = 30, the length of the edge. A change to either method needs the
  // matching change in the other.
  switch (rotation_) {
    case 0:
      iconView_->setFrame({{X + a, Y + a}, {iw, ih}});
      pole_->isVertical = true;
      pole_->setFrame({{X + a, Y + a + ih}, {W - 2 * a, H - a - ih}});
      break;
    case 90:
      iconView_->setFrame({{W - a - iw, Y + a}, {iw, ih}});
      pole_->isVertical = false;
      pole_->setFrame({{X, Y + a}, {W - a - iw, H - 2 * a}});
      break;
    case 180:
      iconView_->setFrame({{X + a, H - ih - a}, {iw, ih}});
      pole_->isVertical = true;
      pole_->setFrame({{X + a, Y}, {W - 2 * a, H - a - ih}});
      break;
    default:
      iconView_->setFrame({{X + a, Y + a}, {iw, ih}});
      pole_->isVertical = false;
      pole_->setFrame({{X + a + iw, Y + a}, {W - a - iw, H - 2 * a}});
      break;
  }
  // isVertical is a plain field, so the pole has to be told to draw itself again.
  pole_->setNeedsDisplay();
}

void PVUITextGrabberHandle::handlePan(mira::ui::GestureRecognizer* recognizer) {
  using State = mira::ui::GestureRecognizerState;
  mira::ui::View* pages = pagesView();
  // The loupe shows the line the handle is on, above the point of it the drag moves.
  const auto onLine = [this](Point p) { return Point{p.x - grabOffset_.x, p.y - grabOffset_.y}; };
  switch (recognizer->state()) {
    case State::Began: {
      // Cleared first, so that a drag begun without a manager does not use the offset of an
      // earlier one.
      grabOffset_ = {};
      if (talvoreader::QorDocViewManager* manager = docViewManager()) {
        const zq::RealPoint g1 = manager->pagePointToGalley(first_, page_);
        const zq::RealPoint g2 = manager->pagePointToGalley(second_, page_);
        const double scale = zqdev::mainScreenScale();
        // Where the finger came down: the pan begins once it has moved a little.
        Point grabbed = recognizer->locationInView(superview());
        if (auto* pan = dynamic_cast<mira::ui::PanGestureRecognizer*>(recognizer)) {
          const Point moved = pan->translationInView(superview());
          grabbed = {grabbed.x - moved.x, grabbed.y - moved.y};
        }
        // The distance in points from the middle of the edge to where the finger came down. Taking
        // it off later positions keeps the selection from jumping to the finger. At scale 2 an
        // edge from (200, 100) to (200, 160) has its middle at (100, 65); a finger put down at
        // (104, 85) gives (4, 20), and when it reaches (154, 85) the point used is (150, 65).
        grabOffset_ = {grabbed.x - (g1.x + g2.x) / 2 / scale, grabbed.y - (g1.y + g2.y) / 2 / scale};
      }
      magnifier_ = mira::platform::make<PVMagnifierView>(Rect{
          {0, 0},
          {PVUITextGrabberHandleConstants::magnifierViewWidth(), PVUITextGrabberHandleConstants::magnifierViewHeight()}});
      magnifier_->setViewToMagnify(superview());
      // Placed before it is added to the pages, so that it first appears where it belongs.
      updateMagnifierViewRelativeToTouchPosition(onLine(recognizer->locationInView(pages)));
      if (pages) pages->addSubview(magnifier_.get());
      break;
    }
    case State::Changed: {
      Point inSuper = recognizer->locationInView(superview());
      inSuper = {inSuper.x - grabOffset_.x, inSuper.y - grabOffset_.y};
      const double scale = zqdev::mainScreenScale();
      const double gx = double(int32_t(inSuper.x * scale)), gy = double(int32_t(inSuper.y * scale));
      PVUITextGrabberHandle* right = getRightView();
      // Either handle goes through the right handle's selector when there is a right handle. The
      // check on the next line still stops a handle that has forgotten its own selector.
      talvoreader::PVTextSelector* selector = right ? right->textSelector() : textSelector_;
      if (!textSelector_) selector = nullptr;
      talvoreader::QorDocViewManager* manager = selector ? selector->getDocViewManager() : nullptr;
      if (manager && manager->getNavigationState()) {
        const zq::RealPoint p = manager->getNavigationState()->galleyPointToPage({gx, gy}, page_);
        zq::DocPoint at;
        at.x = p.x;
        at.y = p.y;
        // The point stays on the handle's own page, even when the finger has moved past that
        // page's edge.
        at.page = page_;
        selector->moveHandle(isStartHandle_, at);
      }
      // Comes after moveHandle so that the loupe reads the handle's frame as that call left it.
      if (magnifier_) updateMagnifierViewRelativeToTouchPosition(onLine(recognizer->locationInView(pages)));
      break;
    }
    case State::Ended:
    // A cancelled pan ends like a finished one: the selection keeps the last position it was moved
    // to.
    case State::Cancelled: {
      if (magnifier_) magnifier_->removeFromSuperview();
      magnifier_ = nullptr;
      if (textSelector_) textSelector_->showContextMenu(page_);
      break;
    }
    default: break;
  }
}

void PVUITextGrabberHandle::updateMagnifierViewRelativeToTouchPosition(Point touch) {
  if (!magnifier_) return;
  Rect bounds = magnifier_->bounds();
  // The loupe is as high as the pole plus a gap, so a tall line fits in it. With a pole of 30, a
  // gap of 10, a distance of 20 and a touch at y = 300, it is 40 high and centred at 300 - 20 - 20
  // = 260, which leaves its lower edge 20 above the touch.
  bounds.size.height = pole_->frame().size.height + PVUITextGrabberHandleConstants::magnifierTextGap();
  magnifier_->setBounds(bounds);
  magnifier_->setCenter(
      {touch.x, touch.y - bounds.size.height / 2 - PVUITextGrabberHandleConstants::magnifierVerticalDistance()});
  const Rect f = frame(), pole = pole_->frame();
  // The middle of the pole in the superview's coordinates, matching the view given to
  // setViewToMagnify when the pan began.
  magnifier_->setLocationInView(
      {f.origin.x + pole.origin.x + pole.size.width / 2, f.origin.y + pole.origin.y + pole.size.height / 2});
}
