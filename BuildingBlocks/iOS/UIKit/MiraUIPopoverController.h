// The three containers of a cookie menu: on a tablet a popover around a popover navigation
// controller; on a phone an action sheet of the root's children with a Cancel button (simple menus,
// bit 0x40) or a full-screen modal navigation controller. The navigation containers can be shown
// again with the levels the user left open (the restore-state object), post the level-on-top
// notification after every push and pop, and close the whole menu when a level asks. Main thread
// only.
#pragma once

#include <cstdint>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIActionSheet.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraUITableViewController.h"

#define MIRAUIPOPOVERCONTROLLER_CONSTANTS(X) X(notification, notificationDidDisplayTableViewWithCookie)
BB_DECLARE_CONSTANTS(MiraUIPopoverControllerConstants, MIRAUIPOPOVERCONTROLLER_CONSTANTS);

class MiraUIPopoverController;

class MiraUIPopoverNavigationController : public MiraBaseUINavigationController, public MiraUITableViewDelegate {
 public:
  MiraUIPopoverNavigationController(MiraCookie cookie, MiraCookieTableViewDelegate* delegate, int32_t attributes);
  ~MiraUIPopoverNavigationController() override;

  MiraUITableViewController* tableViewController() const { return tableViewController_.get(); }
  MiraUIPopoverController* owningPopoverController() const;
  void setOwningPopoverController(MiraUIPopoverController* popover);

  void resize();
  void clearCookieTableViewDelegate();
  void dismiss() override;
  // Only levels may be pushed or left on top (else the consistency stop).
  void pushViewController(mira::ui::ViewController* controller, bool animated) override;
  mira::platform::Ref<mira::ui::ViewController> popViewControllerAnimated(bool animated) override;

 private:
  void fitPopoverTo(mira::ui::ViewController* level);
  mira::platform::Ref<MiraUITableViewController> tableViewController_;
  mira::platform::Weak<mira::platform::Object> owningPopoverController_;
};

class MiraModalNavigationController : public MiraBaseUINavigationController, public MiraUITableViewDelegate {
 public:
  MiraModalNavigationController(MiraCookie cookie, MiraCookieTableViewDelegate* delegate, int32_t attributes);

  // Phones only (else the consistency stop). The point is not used.
  static mira::platform::Ref<MiraModalNavigationController> presentAt(mira::platform::Point point, MiraCookie cookie,
                                                                      MiraCookieTableViewDelegate* delegate,
                                                                      int32_t attributes);
  static void presentAtRestoreStateObject(mira::platform::Point point, MiraModalNavigationController* controller);

  MiraUITableViewController* tableViewController() const { return tableViewController_.get(); }
  void dismiss() override;
  bool shouldAutorotateToInterfaceOrientation(mira::platform::InterfaceOrientation) const { return true; }
  void pushViewController(mira::ui::ViewController* controller, bool animated) override;
  mira::platform::Ref<mira::ui::ViewController> popViewControllerAnimated(bool animated) override;

 private:
  static void present(MiraModalNavigationController* controller);
  mira::platform::Ref<MiraUITableViewController> tableViewController_;
};

// A phone's simple menu: one button per child of the root, a check mark before checked entries,
// Cancel last. It holds its delegate strongly and never gives the children back.
class MiraActionSheet : public MiraBaseUIActionSheet {
 public:
  // A delegate that is not a platform object, or a cookie without children, is the consistency stop.
  MiraActionSheet(MiraCookie cookie, MiraCookieTableViewDelegate* delegate, int32_t attributes);
  // Phones only. Shows the sheet in the root controller's view; a root without children shows
  // nothing and answers nil. The point and the view are not used.
  static mira::platform::Ref<MiraActionSheet> presentAt(mira::platform::Point point, mira::ui::View* view,
                                                        MiraCookie cookie, MiraCookieTableViewDelegate* delegate,
                                                        int32_t attributes);

  int32_t attributes() const { return attributes_; }
  MiraCookie cookie() const { return cookie_; }
  MiraCookieTableViewDelegate* cookieTableViewDelegate() const { return delegate_; }
  const MiraCookieVector* cookieVector() const { return cookieVector_; }

 private:
  MiraActionSheet(MiraCookie cookie, MiraCookieTableViewDelegate* delegate, int32_t attributes,
                  const MiraCookieVector* children);
  // Picking a button runs the child's action (the cancel button runs nothing).
  void actionSheetDidDismissWithButtonIndex(int index);
  struct SheetDelegate : mira::ui::ActionSheetDelegate {
    MiraActionSheet* owner = nullptr;
    void didDismissWithButtonIndex(mira::ui::ActionSheet&, int index) override {
      owner->actionSheetDidDismissWithButtonIndex(index);
    }
  };

  SheetDelegate sheetDelegate_;
  int32_t attributes_;
  MiraCookie cookie_;
  mira::platform::Ref<mira::platform::Object> delegateObject_;
  MiraCookieTableViewDelegate* delegate_;
  const MiraCookieVector* cookieVector_;
};

class MiraUIPopoverController : public MiraBaseUIPopoverController, public mira::ui::PopoverControllerDelegate {
 public:
  explicit MiraUIPopoverController(mira::ui::ViewController* content);
  explicit MiraUIPopoverController(MiraUIPopoverNavigationController* navigationController);
  ~MiraUIPopoverController() override;

  // On a tablet the popover (and, through restoreStateObject, its navigation controller); on a
  // phone nil (and the modal navigation controller, or nil for an action sheet).
  static mira::platform::Ref<MiraUIPopoverController> presentAt(mira::platform::Point point, mira::ui::View* view,
                                                                MiraCookie cookie, MiraCookieTableViewDelegate* delegate,
                                                                int32_t attributes,
                                                                mira::platform::Ref<mira::platform::Object>* restoreStateObject);
  // Shows the navigation controller of an earlier presentation again; an object of the wrong kind
  // for the device is the consistency stop.
  static mira::platform::Ref<MiraUIPopoverController> presentAt(mira::platform::Point point, mira::ui::View* view,
                                                                mira::platform::Object* restoreStateObject);
  // Asks the level that shows the cookie to redraw.
  static void refresh(MiraCookie cookie);

  MiraUIPopoverNavigationController* navigationController() const { return navigationController_.get(); }
  void clearCookieTableViewDelegate();

 private:
  static void presentPopover(MiraUIPopoverController* popover, mira::platform::Point point, mira::ui::View* view);
  mira::platform::Ref<MiraUIPopoverNavigationController> navigationController_;
};
