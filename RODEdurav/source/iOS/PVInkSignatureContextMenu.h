// The menu over a signature being drawn on the signature screen: Clear starts the drawing over,
// Thickness changes the line width (a picker in a popover on a tablet, a menu of widths on a
// phone). The ink view makes a new one each time it shows the dashed box of a finished drawing.
// A phone's width menu counts as open only until it goes away or a width is chosen, so that the
// ink view shows its box and this menu again after the next pause.
#pragma once

#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "RODEdurav/source/iOS/PVCommentsProperties.h"
#include "RODEdurav/source/iOS/PVContextMenu.h"

namespace talvoreader {

class PVCommentPropertiesNonDocViewMenuForPhone;
class PVInkCommentView;

class PVInkSignatureContextMenu : public PVContextMenu,
                                  public PVCommentsPropertiesProtocol,
                                  public mira::ui::PopoverControllerDelegate {
 public:
  static constexpr const char* kClearAction = "clear";
  static constexpr const char* kThicknessAction = "thickness";
  // The phone menu's property and comment kinds: thickness, ink.
  static constexpr int32_t kThicknessProperty = 8;
  static constexpr int32_t kInkCommentType = 6;

  // initWithInkCommentView:
  explicit PVInkSignatureContextMenu(PVInkCommentView* inkCommentView);
  ~PVInkSignatureContextMenu() override;

  PVInkCommentView* inkCommentView() const { return inkCommentView_.lock().get(); }
  PVCommentPropertiesNonDocViewMenuForPhone* propertyMenu() const { return propertyMenu_.get(); }
  MiraBaseUIPopoverController* popoverController() const { return popoverController_.get(); }

  // Both arguments are ignored: the menu stands over the ink view's current rectangle.
  void showContextualMenuFromRect(const mira::platform::Rect& rect, mira::ui::View* view);
  void dismissContextualMenu() override;

  void clear();
  void thickness();
  void presentPopoverWithController(mira::ui::ViewController* controller);
  void presentPopover();
  void dismissPopover();
  void popoverControllerDidDismissPopover(mira::ui::PopoverController& popover) override;
  bool isThicknessPickerMenuVisible() const { return popoverController_ || propertyMenu_; }

  void colorChanged(const mira::platform::Color&) override {}
  void opacityChanged(float) override {}
  void fontSizeChanged(float) override {}
  // In signature mode: the new width, drawn again, and the box and menu shown anew.
  void thicknessChanged(float thickness) override;

  void addObservers();
  void removeObservers();
  void didChangeOrientation(const mira::platform::Notification& notification);
  void handleOrientationChange();

  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  void performAction(const std::string& action, mira::platform::Object* sender) override;

 private:
  // The phone's width menu went away without a choice: it no longer counts as open, and the ink
  // view shows its box and this kind of menu again after the usual pause.
  void propertyMenuHidden();

  mira::platform::Weak<PVInkCommentView> inkCommentView_;
  mira::platform::Ref<PVCommentPropertiesNonDocViewMenuForPhone> propertyMenu_;
  mira::platform::Ref<MiraBaseUIPopoverController> popoverController_;
  mira::platform::Ref<mira::platform::Object> orientationToken_;
  mira::platform::Ref<mira::platform::Object> menuHiddenToken_;
};

}  // namespace talvoreader
