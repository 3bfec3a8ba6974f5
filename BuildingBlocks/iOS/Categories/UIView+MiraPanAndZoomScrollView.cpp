/*
 * Walks the view tree in both directions: upwards to find the enclosing pan-and-zoom scroll view,
 * downwards to find the first responder. The focus search stops at a view over a page, asks
 * whether focus lies at or below it, and if so hands that view to the scrolling call, which climbs
 * to the scroll view again.
 */
#include "BuildingBlocks/iOS/Categories/UIView+MiraPanAndZoomScrollView.h"

#include "BuildingBlocks/iOS/MiraPanAndZoomScrollViewBase.h"
#include "BuildingBlocks/iOS/MiraPlatformView.h"

using mira::platform::Rect;
using mira::ui::View;

namespace {

// The walk starts at the receiver itself, so a pan-and-zoom scroll view passed in is its own
// answer; null means that the root was reached without a match.
MiraPanAndZoomScrollViewBase* Containing(View& receiver) {
  for (View* v = &receiver; v; v = v->superview())
    if (auto* scroller = dynamic_cast<MiraPanAndZoomScrollViewBase*>(v)) return scroller;
  return nullptr;
}

}  // namespace

void UIView_MiraPanAndZoomScrollView::setScrollEnabledOnContainingPanAndZoomScrollView(View& receiver, bool enabled) {
  if (auto* scroller = Containing(receiver)) scroller->setScrollEnabled(enabled);
}

void UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(View& receiver, View* view) {
  if (auto* scroller = Containing(receiver)) scroller->scrollViewToVisible(view, view ? view->bounds() : Rect{});
}

void UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(View& receiver) {
  scrollToVisibleInContainingPanAndZoomScrollView(receiver, &receiver);
}

bool UIView_MiraPanAndZoomScrollView::findFirstResponderAndMakeVisible(View& receiver) {
  if (dynamic_cast<MiraPlatformView*>(&receiver)) {
    // The search does not go on below a view over a page: its whole subtree has just been checked,
    // so the caller moves on to the next sibling.
    if (!containsFirstResponder(receiver)) return false;
    scrollToVisibleInContainingPanAndZoomScrollView(receiver);
    // True means that focus was found, even when no enclosing scroll view exists to do the
    // scrolling.
    return true;
  }
  for (const auto& sub : receiver.subviews())
    if (findFirstResponderAndMakeVisible(*sub)) return true;
  return false;
}

bool UIView_MiraPanAndZoomScrollView::containsFirstResponder(const View& receiver) {
  if (receiver.isFirstResponder()) return true;
  for (const auto& sub : receiver.subviews())
    if (containsFirstResponder(*sub)) return true;
  return false;
}
