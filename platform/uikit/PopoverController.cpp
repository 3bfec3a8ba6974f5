/*
 * Shows a content controller in a bubble anchored to a rectangle of some view, over a window-sized
 * catcher that takes outside touches. Presenting adds the catcher, puts the popover in the visible
 * list and fades the bubble in; dismissal, by call or by outside tap, fades it out and ends in
 * finishDismissal, which undoes all of that. visible_ stays true during the fade-out, with
 * dismissing_ marking it. The content's appearance calls are begun and ended in pairs around these
 * steps.
 */
#include "platform/uikit/PopoverController.h"

#include <algorithm>
#include <cstdio>

#include "platform/uikit/Window.h"

namespace mira::ui {

using platform::make;

namespace {

// Holds strong references, so a shown popover stays alive without an owner elsewhere until
// finishDismissal takes it off the list.
std::vector<Ref<PopoverController>>& Visible() {
  static std::vector<Ref<PopoverController>> popovers;
  return popovers;
}

// Takes every touch outside the bubble except those meant for passthrough views.
class TouchCatcher : public View {
 public:
  TouchCatcher(const Rect& frame, PopoverController* owner) : View(frame), owner_(owner) {
    opaque = false;
    setBackgroundColor(Color::clearColor());
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  }
  // Answering null lets the touch go on to what lies beneath. That happens over a passthrough view
  // or when the popover is gone; elsewhere outside the bubble the catcher takes the touch itself.
  View* hitTest(Point p) override {
    View* v = View::hitTest(p);
    if (v != this) return v;  // the bubble
    lastPoint_ = p;
    auto owner = owner_.lock();
    if (!owner) return nullptr;
    for (const Ref<View>& pass : owner->passthroughViews) {
      // A passthrough view outside any window has no place on screen to compare the point with.
      if (!pass->window()) continue;
      if (pass->pointInside(convertPointToView(p, pass.get()))) return nullptr;
    }
    return this;
  }
  // Empty overrides swallow the touch; dismissal waits for its end, so a cancelled touch leaves
  // the popover open.
  void touchesBegan(const TouchSet&, const Event&) override {}
  void touchesMoved(const TouchSet&, const Event&) override {}
  void touchesCancelled(const TouchSet&, const Event&) override {}
  void touchesEnded(const TouchSet&, const Event&) override {
    if (auto owner = owner_.lock()) owner->outsideTap();
  }
  // A key that reaches the catcher (the pointer lies outside the bubble) is for what lies under it
  // there: the page under a hint or a menu still turns with Page Down and the arrows. Escape never
  // comes here: the window closes the popover with it first.
  bool keyDown(const KeyPress& key) override { return keyDownBeneath(lastPoint_, key); }

 private:
  // Weak because the popover owns the catcher; a strong reference back would keep both alive.
  platform::Weak<PopoverController> owner_;
  Point lastPoint_{};
};

}  // namespace

PopoverController::PopoverController(ViewController* content) : content_(content) { bubble_ = make<BubbleView>(); }

PopoverController::~PopoverController() = default;

// While visible, the old content disappears and the new one appears within this call, without
// animation. Otherwise the controller is just stored for the next presentation.
void PopoverController::setContentViewController(ViewController* content, bool) {
  if (content == content_.get()) return;
  if (visible_ && content_) {
    content_->beginAppearanceTransition(false, false);
    bubble_->setContentView(nullptr);
    content_->endAppearanceTransition();
  }
  content_ = Ref<ViewController>(content);
  if (visible_ && content_) {
    content_->beginAppearanceTransition(true, false);
    bubble_->setContentView(content_->view());
    content_->endAppearanceTransition();
  }
}

void PopoverController::setPopoverContentSize(Size size, bool animated) {
  contentSize_ = size;
  if (!visible_) return;
  if (animated) View::animateWithDuration(kFadeDuration, [this] { place(); });
  else place();
}

// Does nothing once the anchor view is gone, which leaves the bubble where it was.
void PopoverController::place() {
  View* anchor = anchorView_.lock().get();
  if (!anchor || !catcher_) return;
  // The anchor may have just been made (a bar rebuilt its item views): lay it out first.
  if (View* holder = anchor->superview()) holder->layoutIfNeeded();
  // The bubble is a child of the catcher, so placement works in the catcher's coordinates. A 40 by
  // 30 rectangle at the origin of a view lying at (100, 44) there becomes (100, 44, 40, 30).
  const Rect target = anchor->convertRectToView(anchorRect_, catcher_.get());
  bubble_->setPlacement(PlaceBubble(contentSize_, target, catcher_->bounds(), directions_));
  bubble_->layoutIfNeeded();
}

void PopoverController::presentPopoverFromRect(const Rect& rect, View* view, unsigned arrowDirections, bool animated) {
  if (!view || !view->window() || !content_) {
    std::fprintf(stderr, "mira: warning: popover not shown: its view is not in a window\n");
    return;
  }
  // Presenting during a fade-out completes that dismissal at once, without telling the delegate,
  // so the code below starts from a hidden popover.
  if (dismissing_) finishDismissal(false);
  Ref<PopoverController> keep(this);
  Window* window = view->window();
  anchorView_ = view;
  anchorRect_ = rect;
  directions_ = arrowDirections;
  // Read before visible_ changes. A popover already up is merely moved to its new anchor, with no
  // second fade or appearance calls.
  const bool wasVisible = visible_;
  if (!wasVisible) {
    catcher_ = make<TouchCatcher>(window->bounds(), this);
    catcher_->addSubview(bubble_.get());
    content_->beginAppearanceTransition(true, animated);
    bubble_->setContentView(content_->view());
    window->addSubview(catcher_.get());
    visible_ = true;
    Visible().push_back(keep);
  } else if (catcher_->window() != window) {
    window->addSubview(catcher_.get());
  }
  // A popover that comes up appears at its place (only its fade is animated), even when presented
  // from inside another animation.
  if (wasVisible) return place();
  PerformWithoutAnimation([&] { place(); });
  if (!animated) return content_->endAppearanceTransition();
  // Set without animation so that the fade has a start value of 0 to rise from.
  PerformWithoutAnimation([&] { bubble_->setAlpha(0); });
  // The completion ends the appearance of this controller, even if content_ has been replaced by
  // then.
  Ref<ViewController> content = content_;
  View::animateWithDuration(kFadeDuration, [&] { bubble_->setAlpha(1); }, [content](bool) { content->endAppearanceTransition(); });
}

void PopoverController::presentPopoverFromBarButtonItem(BarButtonItem* item, unsigned arrowDirections, bool animated) {
  View* v = item ? item->view() : nullptr;
  if (!v) {
    std::fprintf(stderr, "mira: warning: popover not shown: the bar button item has no view\n");
    return;
  }
  // Anchors to the item's whole view.
  presentPopoverFromRect(v->bounds(), v, arrowDirections, animated);
}

// Dismissal by the program neither asks nor tells the delegate; an outside tap does both.
void PopoverController::dismissPopoverAnimated(bool animated) {
  if (!visible_ || dismissing_) return;
  Ref<PopoverController> keep(this);
  dismissing_ = true;
  content_->beginAppearanceTransition(false, animated);
  if (!animated) return finishDismissal(false);
  View::animateWithDuration(kFadeDuration, [&] { bubble_->setAlpha(0); }, [keep](bool) {
    // The dismissal may have been completed early by a new presentation, in which case nothing is
    // left to finish.
    if (keep->dismissing_) keep->finishDismissal(false);
  });
}

// Includes popovers still fading out. The pointers are not owned.
std::vector<PopoverController*> PopoverController::visiblePopovers() {
  std::vector<PopoverController*> out;
  for (const Ref<PopoverController>& p : Visible()) out.push_back(p.get());
  return out;
}

void PopoverController::outsideTap() {
  if (!visible_ || dismissing_) return;
  Ref<PopoverController> keep(this);
  // A refusal leaves everything as it was, since no state has changed yet.
  if (delegate && !delegate->popoverControllerShouldDismissPopover(*this)) return;
  dismissing_ = true;
  content_->beginAppearanceTransition(false, true);
  View::animateWithDuration(kFadeDuration, [&] { bubble_->setAlpha(0); }, [keep](bool) {
    if (keep->dismissing_) keep->finishDismissal(true);
  });
}

void PopoverController::finishDismissal(bool notify) {
  // The list may hold the last reference, and removing it below must not destroy the object before
  // this method returns.
  Ref<PopoverController> keep(this);
  if (catcher_) catcher_->removeFromSuperview();
  bubble_->removeFromSuperview();
  bubble_->setContentView(nullptr);
  // The bubble is reused for the next presentation, so its faded alpha is restored, at once even
  // inside an animation.
  PerformWithoutAnimation([&] { bubble_->setAlpha(1); });
  catcher_ = nullptr;
  visible_ = false;
  dismissing_ = false;
  if (content_) content_->endAppearanceTransition();
  // Told after the state is reset and the content's disappearance has ended.
  if (notify && delegate) delegate->popoverControllerDidDismissPopover(*this);
  std::erase_if(Visible(), [this](const Ref<PopoverController>& p) { return p.get() == this; });
}

}  // namespace mira::ui
