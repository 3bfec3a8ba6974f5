// The property menus of a phone: in place of a tablet's picker, the comment's menu is followed by
// a menu of the same kind listing the values of one property (colours by name, opacities in per
// cent, thicknesses and font sizes in points). Choosing an item passes the value back to the menu
// that opened it (the parent), which applies it as it would a picker's.
//
// The document-view property menu stands over a rectangle of a page and follows it (for the
// comment edit menu); the plain one stands over a rectangle of any view (for the ink-signature
// menu). Both hand their work to one delegate, which builds the items and turns an item into a
// value. The parent holds its property menu; the property menu holds its delegate; both hold the
// parent weakly, so a choice made after the parent has gone does nothing.
#pragma once

#include <cstdint>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "RODEdurav/source/iOS/PVCommentsProperties.h"
#include "RODEdurav/source/iOS/PVContextMenu.h"
#include "RODEdurav/source/iOS/PVDocViewContextMenu.h"

namespace talvoreader {

#define PV_COMMENT_PROPERTIES_MENU_FOR_PHONE_DELEGATE_CONSTANTS(X) \
  X(float, opacity_100, 1.0f)                                      \
  X(float, opacity_75, 0.75f)                                      \
  X(float, opacity_50, 0.5f)                                       \
  X(float, opacity_25, 0.25f)
BB_DECLARE_CONSTANTS(PVCommentPropertiesMenuForPhoneDelegateConstants,
                     PV_COMMENT_PROPERTIES_MENU_FOR_PHONE_DELEGATE_CONSTANTS);

// A parent menu that follows the selection box while one of its property menus is up answers to
// this: the document-view property menu tells it on every showing.
class PVObservingParentMenu {
 public:
  virtual ~PVObservingParentMenu() = default;
  virtual void addObservers() = 0;
};

#define PV_PHONE_PROPERTY_ACTION_OVERRIDE(name, selector) void name(mira::platform::Object* sender) override;

class PVCommentPropertiesMenuForPhoneDelegate : public mira::platform::Object,
                                                public PVCommentsPropertiesMenuForPhoneProtocol {
 public:
  // initWithParentMenu:withPropertyType:withCommentType:
  PVCommentPropertiesMenuForPhoneDelegate(PVContextMenu* parentMenu, int32_t property, int32_t commentType);

  // The items of the property for `menu` (titles localized, actions the value actions). A property
  // other than colour, opacity, font size or thickness is a consistency check.
  PVContextMenu::MenuItems itemsForMenu(PVContextMenu* menu) const;
  // The parent while it lives and takes property changes; else null.
  PVCommentsPropertiesProtocol* conformingPropertiesProtocolForParentMenu() const;

  PV_PHONE_PROPERTY_ACTIONS(PV_PHONE_PROPERTY_ACTION_OVERRIDE)

  PVContextMenu* parentMenu() const { return parentMenu_.lock().get(); }
  int32_t property() const { return property_; }
  int32_t commentType() const { return commentType_; }

 private:
  // The receiver, kept alive for the call; nothing happens without one.
  template <class Send>
  void tell(Send send) const;

  mira::platform::Weak<PVContextMenu> parentMenu_;
  int32_t property_;
  int32_t commentType_;
};

class PVCommentPropertiesDocViewMenuForPhone : public PVDocViewContextMenu,
                                               public PVCommentsPropertiesMenuForPhoneProtocol {
 public:
  // initWithDocController:parentMenu:withPropertyType:withCommentType:
  PVCommentPropertiesDocViewMenuForPhone(MiraWeakDocController docController, PVContextMenu* parentMenu,
                                         int32_t property, int32_t commentType);

  // Takes the delegate's items, shows over the rectangle (view pixels) of the page as the base
  // does, and then tells a parent that follows the selection to add its observers. Answers the
  // base's answer.
  bool showContextualMenuAtRect(zq::IntegralRect rect, int32_t page) override;

  PV_PHONE_PROPERTY_ACTIONS(PV_PHONE_PROPERTY_ACTION_OVERRIDE)
  void performAction(const std::string& action, mira::platform::Object* sender) override;

  PVContextMenu* parentMenu() const { return parentMenu_.lock().get(); }
  PVCommentPropertiesMenuForPhoneDelegate* commentMenuDelegate() const { return commentMenuDelegate_.get(); }

 private:
  mira::platform::Weak<PVContextMenu> parentMenu_;
  mira::platform::Ref<PVCommentPropertiesMenuForPhoneDelegate> commentMenuDelegate_;
};

class PVCommentPropertiesNonDocViewMenuForPhone : public PVContextMenu,
                                                  public PVCommentsPropertiesMenuForPhoneProtocol {
 public:
  // initWithParentMenu:withPropertyType:withCommentType:
  PVCommentPropertiesNonDocViewMenuForPhone(PVContextMenu* parentMenu, int32_t property, int32_t commentType);

  // Takes the delegate's items and shows over `rect` of `view` (points); the parent is told nothing.
  void showContextualMenuFromRect(const mira::platform::Rect& rect, mira::ui::View* view);

  PV_PHONE_PROPERTY_ACTIONS(PV_PHONE_PROPERTY_ACTION_OVERRIDE)
  void performAction(const std::string& action, mira::platform::Object* sender) override;

  PVContextMenu* parentMenu() const { return parentMenu_.lock().get(); }
  PVCommentPropertiesMenuForPhoneDelegate* commentMenuDelegate() const { return commentMenuDelegate_.get(); }

 private:
  mira::platform::Weak<PVContextMenu> parentMenu_;
  mira::platform::Ref<PVCommentPropertiesMenuForPhoneDelegate> commentMenuDelegate_;
};

}  // namespace talvoreader
