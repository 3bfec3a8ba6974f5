// Action sheets: a list of buttons (destructive first, then the others, cancel last) sliding up
// from the bottom on a phone, or shown in a popover on a tablet (without its cancel button) from a
// rectangle, a view or a bar button item. The sheet keeps itself alive until did-dismiss.
// Delegate order: a button: clicked, willDismiss, [animation], didDismiss; a tap outside the
// tablet's popover: the same with the cancel index (-1 without one); dismissal by code and forced
// dismissal: willDismiss, didDismiss (forced: the cancel index, no animation).
#pragma once

#include <string>
#include <vector>

#include "platform/uikit/Control.h"
#include "platform/uikit/PopoverController.h"
#include "platform/uikit/Window.h"

namespace mira::ui {

class ActionSheet;
class Toolbar;

class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void clickedButtonAtIndex(ActionSheet&, int /*index*/) {}
  virtual void willDismissWithButtonIndex(ActionSheet&, int /*index*/) {}
  virtual void didDismissWithButtonIndex(ActionSheet&, int /*index*/) {}
};

class ActionSheet : public platform::Object, private PopoverControllerDelegate {
 public:
  static constexpr double kButtonHeight = 44;
  static constexpr double kSlideDuration = 0.25;

  ActionSheet(std::string title, ActionSheetDelegate* delegate, const std::string& cancelButtonTitle,
              const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles);
  ~ActionSheet() override;

  // Not owned.
  ActionSheetDelegate* delegate = nullptr;
  const std::string& title() const { return title_; }
  int numberOfButtons() const { return int(titles_.size()); }
  std::string buttonTitleAtIndex(int index) const;
  int cancelButtonIndex() const { return cancelIndex_; }
  int destructiveButtonIndex() const { return destructiveIndex_; }

  // Views of the caller's laid over the buttons (frames in the sheet's coordinates), kept across
  // showings; added to the sheet when it is shown, or at once while it is shown.
  void addSubview(View* view);
  // Sets the sheet's size while it is shown: on a phone the sheet grows or shrinks from the bottom
  // of the screen; on a tablet the popover takes that size.
  void setBounds(const Rect& bounds);
  // The dark translucent look.
  bool blackTranslucent = false;
  // A disabled button is greyed and cannot be tapped; kept across showings, applied at once while
  // the sheet is shown. All buttons start enabled.
  void setButtonEnabled(int index, bool enabled);
  bool isButtonEnabled(int index) const;

  void showInView(View* view);
  void showFromRect(const Rect& rect, View* view, bool animated);
  void showFromBarButtonItem(BarButtonItem* item, bool animated);
  // From a toolbar: on a tablet a popover pointing at the bar, on a phone from the bottom as always.
  // There is no tab bar in this layer to show from.
  void showFromToolbar(Toolbar* toolbar);
  void dismissWithClickedButtonIndex(int index, bool animated);
  void forceDismiss() { dismissWithClickedButtonIndex(cancelIndex_, false); }
  bool isVisible() const { return visible_; }
  // Whether it is shown in a popover (tablet) rather than from the bottom (phone).
  bool isInPopover() const { return popover_ != nullptr; }
  // The view that shows the buttons while visible (the sheet on a phone, the popover's content on a
  // tablet), else nullptr.
  View* sheetView() const;
  // The button views shown (the tablet leaves out cancel): nullptr for one not shown.
  Button* buttonAtIndex(int index) const;
  // The sheets on screen, the latest last.
  static std::vector<ActionSheet*> visibleSheets();
  // A key pressed while the sheet is up: Escape cancels a phone's sheet as its Cancel button does
  // (the tablet's popover is closed as popovers are). Whether the key was taken.
  bool keyDown(const KeyPress& key);

 private:
  bool popoverControllerShouldDismissPopover(PopoverController&) override;
  void popoverControllerDidDismissPopover(PopoverController&) override;
  Ref<View> buildList(double width, bool includeCancel);
  void buttonTapped(int index);
  void finish(int index);
  void begin();

  std::string title_;
  std::vector<std::string> titles_;
  int cancelIndex_ = -1, destructiveIndex_ = -1;
  std::vector<Ref<Button>> buttons_;
  std::vector<int> disabled_;
  std::vector<Ref<View>> extraSubviews_;
  Ref<Window> window_;      // phone
  Ref<View> sheet_;         // phone
  Ref<PopoverController> popover_;  // tablet
  Window* previousKey_ = nullptr;
  bool visible_ = false, dismissing_ = false;
};

}  // namespace mira::ui
