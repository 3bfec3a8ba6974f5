// Connects any view to the pan-and-zoom scroll view that contains it: switching its scrolling,
// scrolling a view into sight, and finding the view over a page that holds the keyboard focus.
// Each call acts on the nearest pan-and-zoom view at or above the receiver; without one it does
// nothing.
#pragma once

namespace mira::ui {
class View;
}

// UIView(MiraPanAndZoomScrollView)
struct UIView_MiraPanAndZoomScrollView {
  static void setScrollEnabledOnContainingPanAndZoomScrollView(mira::ui::View& receiver, bool enabled);
  // The view's bounds (a zero rectangle for a null view) are brought into sight.
  static void scrollToVisibleInContainingPanAndZoomScrollView(mira::ui::View& receiver, mira::ui::View* view);
  static void scrollToVisibleInContainingPanAndZoomScrollView(mira::ui::View& receiver);
  // Depth first: a view over a page (MiraPlatformView) answers for itself and its subviews;
  // finding one that contains the first responder scrolls it into sight and answers true.
  static bool findFirstResponderAndMakeVisible(mira::ui::View& receiver);
  static bool containsFirstResponder(const mira::ui::View& receiver);
};
