// Bubbles with an arrow: the placement rule shared by popovers, the bubble view drawn around
// content, and PopoverView, a bubble with text or custom content pointing at a rectangle inside a
// view and dismissed by its owner.
#pragma once

#include <string>

#include "platform/uikit/Label.h"

namespace mira::ui {

enum PopoverArrowDirection : unsigned {
  PopoverArrowDirectionUp = 1u << 0,
  PopoverArrowDirectionDown = 1u << 1,
  PopoverArrowDirectionLeft = 1u << 2,
  PopoverArrowDirectionRight = 1u << 3,
  PopoverArrowDirectionAny = 15u,
  PopoverArrowDirectionUnknown = ~0u,
};

struct BubblePlacement {
  Rect frame;             // the bubble with its arrow, in the container's coordinates
  unsigned direction = PopoverArrowDirectionUnknown;
  double arrowOffset = 0;  // along the arrow's side, from the bubble's centre
};

// Places a bubble of `contentSize` pointing at `target` inside `container` (both in the same
// coordinates), trying the allowed directions in the order up, down, left, right and taking the
// first that fits (else the one with most room); the bubble is kept `margin` inside the container.
BubblePlacement PlaceBubble(Size contentSize, const Rect& target, const Rect& container, unsigned directions,
                            double margin = 10);

// The bubble: a rounded box with an arrow on one side; the content fills the box.
class BubbleView : public View {
 public:
  static constexpr double kArrowHeight = 13;
  static constexpr double kArrowBase = 26;
  static constexpr double kCornerRadius = 8;

  explicit BubbleView(const Rect& frame = {});
  void setPlacement(const BubblePlacement& p);
  const BubblePlacement& placement() const { return placement_; }
  // The box without the arrow, in bounds coordinates.
  Rect contentRect() const;
  void setContentView(View* v);
  View* contentView() const { return content_.get(); }
  Color fillColor = Color::whiteColor();
  // Touches the content leaves end here (they never reach the views behind the bubble).
  void touchesBegan(const TouchSet&, const Event&) override {}
  void touchesMoved(const TouchSet&, const Event&) override {}
  void touchesEnded(const TouchSet&, const Event&) override {}
  void touchesCancelled(const TouchSet&, const Event&) override {}
  void layoutSubviews() override;
  void drawRect(const Rect& rect) override;

 private:
  BubblePlacement placement_;
  Ref<View> content_;
};

class PopoverView : public View {
 public:
  static constexpr double kMaxTextWidth = 240;
  static constexpr double kPadding = 10;

  explicit PopoverView(const std::string& text);
  explicit PopoverView(View* content);

  // Shows the bubble in `view`, its arrow at `rect` (in `view`'s coordinates).
  void showAtRect(const Rect& rect, View* view, unsigned directions = PopoverArrowDirectionAny, bool animated = true);
  void dismiss(bool animated = true);
  bool isShown() const { return superview() != nullptr && !dismissing_; }
  BubbleView* bubble() const { return bubble_.get(); }
  Label* textLabel() const { return label_.get(); }
  // Only the bubble takes touches; the rest of the view stays usable.
  View* hitTest(Point point) override;

 private:
  Ref<BubbleView> bubble_;
  Ref<Label> label_;
  Ref<View> content_;
  bool dismissing_ = false;
};

}  // namespace mira::ui
