// The popover every popover of the application derives from or uses. One popover at a time: showing
// one first closes every other (and the print panel), and the one shown is remembered process-wide
// so that any part of the program can close or re-present it. It keeps itself alive from creation
// until its final dismissal (also while it re-presents itself), holds the toolbar-fade guard while
// shown, closes on both force-dismiss notifications and when the application resigns active, and
// after a turn between portrait and landscape presents itself again at its anchor once the status
// bar's rotation animation is over. A proxy stands between the platform and the owner's delegate,
// so the bookkeeping of a dismissal runs on every way out: a dismissal in code calls no delegate,
// an outside tap asks the owner's delegate first.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/PopoverController.h"

class MiraBaseUIPopoverController;

// Runs the enter block at once and the exit block when the scope ends (also by an exception).
class BlockScopeGuard {
 public:
  BlockScopeGuard(const std::function<void()>& enter, std::function<void()> exit) : exit_(std::move(exit)) {
    if (enter) enter();
  }
  ~BlockScopeGuard() {
    if (exit_) exit_();
  }
  BlockScopeGuard(const BlockScopeGuard&) = delete;
  BlockScopeGuard& operator=(const BlockScopeGuard&) = delete;

 private:
  std::function<void()> exit_;
};

class MiraBaseUIPopoverControllerProxyDelegate : public mira::platform::Object,
                                                 public mira::ui::PopoverControllerDelegate {
 public:
  // The owner's delegate, not owned.
  mira::ui::PopoverControllerDelegate* proxiedDelegate = nullptr;

  bool popoverControllerShouldDismissPopover(mira::ui::PopoverController& popover) override;
  // The dismissal bookkeeping, then the owner's delegate.
  void popoverControllerDidDismissPopover(mira::ui::PopoverController& popover) override;
};

class MiraBaseUIPopoverController : public mira::ui::PopoverController {
 public:
  // What a turn between portrait and landscape does.
  enum : unsigned { OrientationChangeNothing = 0, OrientationChangeDismiss = 1, OrientationChangeRePresent = 2 };
  // The status bar's rotation animation, in seconds: the re-presentation waits for it.
  static constexpr double kStatusBarOrientationAnimationDuration = 0.4;

  explicit MiraBaseUIPopoverController(mira::ui::ViewController* content);
  ~MiraBaseUIPopoverController() override;

  // The popover shown last, or nil.
  static MiraBaseUIPopoverController* visiblePopover();
  // Closes the visible popover without animation unless it is exempt.
  static void dismissVisiblePopover();
  static void rePresentVisiblePopover();

  unsigned orientationChangeBehavior = OrientationChangeRePresent;
  bool ignoreDismissVisiblePopover = false;
  bool dontSuppressToolbarFading = false;
  const std::vector<std::string>& notificationsToRePresent() const { return notificationsToRePresent_; }
  void setNotificationsToRePresent(std::vector<std::string> names);
  bool currentlyRePresenting() const { return currentlyRePresenting_; }
  bool hasRePresentBlock() const { return static_cast<bool>(rePresentBlock_); }

  void setContentViewController(mira::ui::ViewController* content, bool animated = false);
  // The owner's delegate (not owned); the platform's delegate stays the proxy.
  void setDelegate(mira::ui::PopoverControllerDelegate* delegate) { proxyDelegate_->proxiedDelegate = delegate; }

  void presentPopoverFromRect(const mira::platform::Rect& rect, mira::ui::View* view, unsigned arrowDirections,
                              bool animated);
  void presentPopoverFromBarButtonItem(mira::ui::BarButtonItem* item, unsigned arrowDirections, bool animated);
  void presentPopoverFromRect(const mira::platform::Rect& rect, mira::ui::View* view, unsigned arrowDirections,
                              bool animated, std::function<void()> rePresentBlock);
  void dismissPopoverAnimated(bool animated);

  void rePresent();
  void forceDismiss() { dismissVisiblePopover(); }
  void didChangeOrientation(const mira::platform::Notification& notification);

 private:
  friend class MiraBaseUIPopoverControllerProxyDelegate;
  void prepForPresent();
  void finalDismissal();

  mira::platform::Ref<MiraBaseUIPopoverController> selfRetain_;
  mira::platform::Ref<MiraBaseUIPopoverControllerProxyDelegate> proxyDelegate_;
  std::function<void()> rePresentBlock_;
  std::vector<std::string> notificationsToRePresent_;
  mira::platform::Ref<mira::platform::Timer> scheduledRePresent_;
  bool currentlyRePresenting_ = false;
  bool shown_ = false;  // between presentation and the final dismissal
};
