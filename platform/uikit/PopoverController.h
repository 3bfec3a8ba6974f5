// Popovers: a content controller shown in a bubble over its window, its arrow at a rectangle or a
// bar button item. A tap outside the bubble (and outside the passthrough views) asks the delegate
// whether to dismiss, then dismisses and calls did-dismiss; a dismissal by code calls no delegate.
// A visible popover keeps itself alive until it is dismissed.
#pragma once

#include <vector>

#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/PopoverView.h"
#include "platform/uikit/ViewController.h"

namespace mira::ui {

class PopoverController;

class PopoverControllerDelegate {
 public:
  virtual ~PopoverControllerDelegate() = default;
  virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
  virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

class PopoverController : public platform::Object {
 public:
  static constexpr double kFadeDuration = 0.2;
  static constexpr Size kDefaultContentSize{320, 480};

  explicit PopoverController(ViewController* content);
  ~PopoverController() override;

  ViewController* contentViewController() const { return content_.get(); }
  void setContentViewController(ViewController* content, bool animated = false);
  Size popoverContentSize() const { return contentSize_; }
  void setPopoverContentSize(Size size, bool animated = false);
  // Views that keep taking touches while the popover is shown.
  std::vector<Ref<View>> passthroughViews;
  // Not owned.
  PopoverControllerDelegate* delegate = nullptr;

  void presentPopoverFromRect(const Rect& rect, View* view, unsigned arrowDirections, bool animated);
  void presentPopoverFromBarButtonItem(BarButtonItem* item, unsigned arrowDirections, bool animated);
  void dismissPopoverAnimated(bool animated);
  bool isPopoverVisible() const { return visible_; }
  unsigned popoverArrowDirection() const { return visible_ ? bubble_->placement().direction : PopoverArrowDirectionUnknown; }
  BubbleView* bubbleView() const { return bubble_.get(); }

  // An outside tap (the catcher view calls it); Escape does the same.
  void outsideTap();
  // Every popover on screen, oldest first.
  static std::vector<PopoverController*> visiblePopovers();

 private:
  void place();
  void finishDismissal(bool notify);

  Ref<ViewController> content_;
  Size contentSize_ = kDefaultContentSize;
  Ref<BubbleView> bubble_;
  Ref<View> catcher_;  // covers the window below the bubble
  platform::Weak<View> anchorView_;
  Rect anchorRect_;
  unsigned directions_ = PopoverArrowDirectionAny;
  bool visible_ = false, dismissing_ = false;
};

}  // namespace mira::ui
