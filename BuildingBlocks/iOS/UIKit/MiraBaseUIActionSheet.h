// The action sheet every sheet of the application derives from. One sheet at a time: showing one
// first closes every popover (on a tablet, where a sheet is a popover, also the previous sheet).
// It closes on the force-dismiss notifications and, on a tablet, after a turn between portrait and
// landscape shows itself again from the same place once the status bar's rotation animation is
// over. While shown it keeps the document toolbars from fading. The owner's delegate is reached
// through the sheet, so the closing bookkeeping runs on every way out (a button, a tap outside,
// code); owners set it with setDelegate.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/ActionSheet.h"

class MiraBaseUIActionSheet : public mira::ui::ActionSheet, private mira::ui::ActionSheetDelegate {
 public:
  static constexpr double kStatusBarOrientationAnimationDuration = 0.4;

  MiraBaseUIActionSheet(std::string title, mira::ui::ActionSheetDelegate* delegate, const std::string& cancelButtonTitle,
                        const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles);
  ~MiraBaseUIActionSheet() override;

  // The sheet most recently shown and not closed for good, or nil.
  static MiraBaseUIActionSheet* visibleActionSheet();
  static void dismissVisibleActionSheet();
  // Tablet only: closes the visible sheet keeping its record and shows it again on the next turn
  // of the run loop.
  static void rePresentVisibleActionSheet();

  // 0 nothing, 1 close, 2 close and show again after the turn; 2 on a tablet, 0 on a phone.
  uint32_t orientationChangeBehavior = 0;
  bool ignoreDismissVisibleActionSheet = false;
  bool suppressClearingPresentedInfoOnDismiss = false;
  bool hasRePresentBlock() const { return static_cast<bool>(rePresentBlock_); }

  // The owner's delegate (not owned).
  void setDelegate(mira::ui::ActionSheetDelegate* delegate) { owner_ = delegate; }

  void showInView(mira::ui::View* view);
  void showFromRect(const mira::platform::Rect& rect, mira::ui::View* view, bool animated);
  void showFromBarButtonItem(mira::ui::BarButtonItem* item, bool animated);
  void showFromToolbar(mira::ui::Toolbar* toolbar);
  void dismissWithClickedButtonIndex(int index, bool animated);
  void dismissWithoutClearingPresentedInfo();
  void rePresent();
  void forceDismiss() { dismissVisibleActionSheet(); }
  void didChangeOrientation(const mira::platform::Notification& notification);

 private:
  void prepForPresent();
  void closedForGood();
  void scheduleRePresent(double seconds);
  void clickedButtonAtIndex(mira::ui::ActionSheet& sheet, int index) override;
  void willDismissWithButtonIndex(mira::ui::ActionSheet& sheet, int index) override;
  void didDismissWithButtonIndex(mira::ui::ActionSheet& sheet, int index) override;

  mira::ui::ActionSheetDelegate* owner_ = nullptr;
  std::function<void()> rePresentBlock_;
  mira::platform::Ref<mira::platform::Timer> scheduledRePresent_;
  // Held while the sheet is off screen waiting to be shown again, so a sheet its owner let go is
  // not lost to a turn.
  mira::platform::Ref<MiraBaseUIActionSheet> selfRetain_;
};
