// The menu beside a selected comment: open the note, delete or clear, edit the text, and change
// the font size, thickness, colour or opacity, as the comment's properties mask allows. A property
// item opens a picker in a popover on a tablet or a phone property menu; the chosen value is
// applied through the edit handler and then remembered as the default for new comments of the
// kind. The menu follows its own selection box and its own document view's pans and turns: it
// observes the box of its edit handler and the scroll views of its own document view only.
//
// The edit handler owns the menu; applying a value ends the editing, which lets the menu go while
// its action still runs, so every action keeps the menu alive until it returns. Once the edit
// handler has let the menu go (editHandlerReleased) the menu no longer reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "RODEdurav/source/iOS/PVCommentPropertiesMenuForPhone.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "RODEdurav/source/iOS/PVCommentsProperties.h"
#include "RODEdurav/source/iOS/PVDocViewContextMenu.h"

namespace talvoreader {
class PVCommentEditHandlerIOS;
}

class PVCommentEditContextMenu : public PVDocViewContextMenu,
                                 public talvoreader::PVCommentEditContextMenu,
                                 public talvoreader::PVCommentsPropertiesProtocol,
                                 public talvoreader::PVObservingParentMenu,
                                 public mira::ui::PopoverControllerDelegate {
 public:
  // The bits of the properties mask.
  enum : uint32_t {
    kColor = 0x01,
    kOpacity = 0x02,
    kFontSize = 0x04,
    kThickness = 0x08,
    kEditText = 0x10,
    kMoveResize = 0x20,
    kClear = 0x40,
    kOpen = 0x80,
    kDelete = 0x100,
    kMove = 0x200,
  };
  static constexpr const char* kColorAction = "color";
  static constexpr const char* kOpacityAction = "opacity";
  static constexpr const char* kFontSizeAction = "fontSize";
  static constexpr const char* kThicknessAction = "thickness";
  static constexpr const char* kEditTextAction = "editText";
  static constexpr const char* kOpenPopupAction = "openPopup";
  static constexpr const char* kClearAction = "clear";

  // initWithProperties:andEditHandler:
  PVCommentEditContextMenu(uint32_t properties, talvoreader::PVCommentEditHandlerIOS* editHandler);
  ~PVCommentEditContextMenu() override;

  void buildMenuItemsWithProperties(uint32_t properties) override;
  bool commentMoveable() override { return commentMoveable_; }
  bool commentResizeable() override { return commentResizeable_; }
  int32_t commentSubtype() const { return commentSubtype_; }
  talvoreader::PVCommentEditHandlerIOS* editHandler() const { return editHandler_; }
  // The edit handler let the menu go: from now on nothing reaches it.
  void editHandlerReleased() { editHandler_ = nullptr; }
  MiraBaseUIPopoverController* popoverController() const { return popoverController_.get(); }
  talvoreader::PVCommentPropertiesDocViewMenuForPhone* propertyMenu() const { return propertyMenu_.get(); }
  bool observersAdded() const { return !tokens_.empty(); }
  bool isTablet() const;

  // Menu actions.
  void color();
  void opacity();
  void fontSize();
  void thickness();
  void editText();
  void openPopup();
  void clear();
  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  void performAction(const std::string& action, mira::platform::Object* sender) override;

  // Value receivers: the value is applied to the comment first and remembered only then.
  void colorChanged(const mira::platform::Color& color) override;
  void opacityChanged(float opacity) override;
  void thicknessChanged(float thickness) override;
  void fontSizeChanged(float fontSize) override;
  void setColorPreference(const float* rgba);
  void setOpacityPreference(float opacity);
  void setThicknessPreference(float thickness);
  void setFontSizePreference(float fontSize);

  void presentPopoverWithController(mira::ui::ViewController* controller);
  void presentPopover();
  void dismissPopover();
  bool popoverControllerShouldDismissPopover(mira::ui::PopoverController&) override { return true; }
  void popoverControllerDidDismissPopover(mira::ui::PopoverController& popover) override;

  // Placement next to the selection box (a rectangle in view pixels).
  void showContextMenuAtNewLocation(zq::IntegralRect rect);
  void handleTapOnGSV();
  void handleGSVMove();
  void handlePanEnd() override;
  void handleOrientationChange() override;

  // Tablet: at a galley point with an arrow; phone: beside a rectangle in view pixels.
  bool showContextualMenuAtLocation(zq::IntegralPoint location, int32_t page, int32_t arrowDirection);
  bool showContextualMenuAtLocation(zq::IntegralPoint location, int32_t page) override;
  bool showContextualMenuAtRect(zq::IntegralRect rect, int32_t page) override;
  void showContextualMenuAtLocation(talvoreader::QorPoint location, talvoreader::QorPageNum page,
                                    int32_t arrowDirection) override;
  void showContextualMenuAtRect(const talvoreader::QorRect& rect, talvoreader::QorPageNum page) override;
  // The menu, its popover and its property menu go; the observers end.
  void dismissContextualMenu() override;
  // Only the menu goes; popover, property menu and observers stay.
  void hideContextualMenu() override;

  mira::platform::Color commentColor() const;
  float commentFontSize() const;

  void addObservers() override;
  void removeObservers();

 private:
  // The menu's own dismissal without the popover, the property menu or the observers.
  void baseDismissal();
  // Whether a pan notification's sender is a scroll view of this menu's document view.
  bool isOwnPageView(const mira::platform::Object* sender) const;
  // The box of the edit handler now, or null.
  mira::ui::View* selectionBox() const;
  zq::IntegralRect selectionRect() const;
  void openPropertyMenu(int32_t property);

  talvoreader::PVCommentEditHandlerIOS* editHandler_;
  int32_t commentSubtype_ = 8;
  bool commentMoveable_ = false, commentResizeable_ = false;
  mira::platform::Ref<MiraBaseUIPopoverController> popoverController_;
  mira::platform::Ref<talvoreader::PVCommentPropertiesDocViewMenuForPhone> propertyMenu_;
  std::vector<mira::platform::Ref<mira::platform::Object>> tokens_;
};
