/*
 * Draws up to four guide lines along the edges of a selection box, right across the pages view,
 * each with a label giving its position. The constructor adds the lines and labels hidden;
 * setVisibility chooses the sides and calls update, which has to run again whenever the box,
 * scroll offset or insets change. Selection view, pages view and controller are held weakly, and
 * update does nothing once one of them is gone. Arrays are indexed by Side, from kLeft to kBottom.
 */
#include "RODEdurav/source/iOS/PVGSVRulers.h"

#include <algorithm>
#include <cstdio>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/BBContentInset.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "RODEdurav/source/iOS/PVGenericSelectionView.h"
#include "talvoreader/QorDocViewManager.h"

BB_DEFINE_CONSTANTS_CLASS(PVGSVRulersConstants)
#define BB_CONSTANTS_CLASS PVGSVRulersConstants
PV_GSV_RULERS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Rect;
using mira::platform::Ref;

namespace {

// Rounds to a whole number for display, so 12.6 reads "13"; the line itself keeps its unrounded
// position.
std::string pointsLabel(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

}  // namespace

PVGSVRulers::PVGSVRulers(PVGenericSelectionView* selectionView, talvoreader::QorDocViewManager* docViewManager)
    : selectionView_(selectionView) {
  Ref<mira::platform::Object> controller = docViewManager ? docViewManager->getDocViewController() : nullptr;
  // If the controller does not offer the protocol, docController_ stays empty and update returns
  // early.
  if (auto* protocol = dynamic_cast<talvoreader::MiraDocControllerProtocol*>(controller.get()))
    docController_ = talvoreader::MiraWeakDocController(controller.get(), protocol);
  const auto& services = talvoreader::commentUIServices();
  mira::ui::View* pages = services.pagesView ? services.pagesView(docViewManager) : nullptr;
  pagesView_ = pages;
  const double t = PVGSVRulersConstants::rulerThickness();
  for (int side = kLeft; side <= kBottom; ++side) {
    const bool vertical = side == kLeft || side == kRight;
    // Just the thickness is set here; update supplies the length from the pages view's bounds.
    rulers_[side] = mira::platform::make<mira::ui::View>(vertical ? Rect::make(0, 0, t, 0) : Rect::make(0, 0, 0, t));
    rulers_[side]->setBackgroundColor(UIApplication_BuildingBlocks::tintColor());
    labels_[side] = mira::platform::make<mira::ui::Label>();
    setupPropertiesForRulerLabel(labels_[side].get());
  }
  if (pages) {
    // Rulers go in before labels, so that the labels lie above the lines.
    for (const auto& ruler : rulers_) pages->addSubview(ruler.get());
    for (const auto& label : labels_) pages->addSubview(label.get());
  }
  hide();
}

PVGSVRulers::~PVGSVRulers() {
  // The pages view holds its subviews, so without this the lines and labels would stay on it after
  // this object is gone.
  for (const auto& ruler : rulers_) ruler->removeFromSuperview();
  for (const auto& label : labels_) label->removeFromSuperview();
}

void PVGSVRulers::setupPropertiesForRulerLabel(mira::ui::Label* label) {
  label->setTextColor(mira::platform::Color::whiteColor());
  label->setBackgroundColor(UIApplication_BuildingBlocks::tintColor());
  label->setFont(mira::platform::Font::systemFontOfSize(PVGSVRulersConstants::rulerLabelFontSize()));
}

void PVGSVRulers::setVisibility(bool left, bool right, bool top, bool bottom) {
  // The order must match Side, since the loop indexes this array with it.
  const bool shown[4] = {left, right, top, bottom};
  for (int side = kLeft; side <= kBottom; ++side) {
    rulers_[side]->setHidden(!shown[side]);
    labels_[side]->setHidden(!shown[side]);
  }
  // Comes after the hidden flags are set, because update skips hidden rulers: one shown again
  // would otherwise appear at its old place.
  update();
}

void PVGSVRulers::hide() {
  for (int side = kLeft; side <= kBottom; ++side) {
    rulers_[side]->setHidden(true);
    labels_[side]->setHidden(true);
  }
}

void PVGSVRulers::update() {
  Ref<PVGenericSelectionView> box = selectionView_.lock();
  mira::ui::View* pages = pagesView_.lock().get();
  auto controller = docController_.lock();
  talvoreader::QorDocViewManager* manager = talvoreader::MiraDocViewManagerOf(controller);
  if (!box || !pages || !manager) return;
  const double s = zqdev::mainScreenScale();
  const talvoreader::QorPoint offset = manager->getScrollOffset();
  // The scroll offset is divided by the screen scale to bring it to the points used by the box's
  // frame.
  const double sx = offset.x / s, sy = offset.y / s;
  const mira::platform::Point v = box->visibleContentOffset();
  const Rect f = box->frame();
  mira::platform::EdgeInsets inset;
  if (auto* insets = dynamic_cast<BBContentInset*>(controller.keep.get())) inset = insets->contentInset();
  const double t = PVGSVRulersConstants::rulerThickness();
  // The four edges in the pages view's coordinates, moved inwards by v on both sides. With no
  // inset, a box at x 100 and 200 wide, a scroll of 40 points and v.x of 10, cl is 70 and cr is
  // 250.
  const double cl = f.origin.x - sx + v.x + inset.left;
  const double cr = inset.left + (f.origin.x + f.size.width - sx - v.x);
  const double ct = f.origin.y - sy + v.y + inset.top;
  const double cb = inset.top + (f.origin.y + f.size.height - sy - v.y);
  // Left and top lines lie just outside the box, so their thickness is taken off: cl 70 and
  // thickness 2 give 68. Past the edge they stop at 0, and their labels then read 0.
  const double l = std::max(0.0, cl - t), top = std::max(0.0, ct - t);
  const Rect b = pages->bounds();
  auto place = [&](Side side, Rect line, double value, double lx, double ly, bool leftOfX, bool aboveY) {
    mira::ui::View* ruler = rulers_[side].get();
    if (ruler->isHidden()) return;
    ruler->setFrame(line);
    mira::ui::Label* label = labels_[side].get();
    label->setText(pointsLabel(value));
    // The very large bounds let the label take its natural size for the new text.
    const mira::platform::Size size = label->sizeThatFits({1e6, 1e6});
    // lx and ly name the label's corner nearest the line: with leftOfX, lx 68 and a width of 20,
    // it spans 48 to 68.
    label->setFrame(Rect::make(leftOfX ? lx - size.width : lx, aboveY ? ly - size.height : ly, size.width, size.height));
  };
  // The present frames supply each line's thickness and the origin along its length, both of which
  // place keeps.
  const Rect topLine = rulers_[kTop]->frame(), bottomLine = rulers_[kBottom]->frame();
  const Rect leftLine = rulers_[kLeft]->frame(), rightLine = rulers_[kRight]->frame();
  // The top label sits above its line and the left one to the left of its line, while bottom and
  // right labels start at theirs, so all four lie on the side away from the box.
  place(kTop, Rect::make(topLine.origin.x, top, b.size.width, topLine.size.height), top, inset.left, top, false, true);
  place(kBottom, Rect::make(bottomLine.origin.x, cb, b.size.width, bottomLine.size.height), cb, inset.left, cb, false,
        false);
  place(kLeft, Rect::make(l, leftLine.origin.y, leftLine.size.width, b.size.height), l, l, inset.top, true, false);
  place(kRight, Rect::make(cr, rightLine.origin.y, rightLine.size.width, b.size.height), cr, cr, inset.top, false,
        false);
}
