// The block-based action sheet: an optional cancel button, an optional destructive button and any
// number of normal buttons, each of the last two with an action block, shown from a bar button item
// or a rectangle in a view. The factory picks the phone class (a platform action sheet) or the
// tablet class (a one-column table in a popover). On both a touch outside the sheet closes it
// through a dismissing overlay, running no action. Releasing a shown sheet closes it: the caller
// keeps a reference while the sheet is to stay up. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/PVDismissingOverlayView.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/PopoverController.h"
#include "platform/uikit/TableViewController.h"

class QorActionSheet;
using QorActionSheetAction = std::function<void(QorActionSheet& sheet)>;

class QorActionSheet : public mira::platform::Object {
 public:
  struct Button {
    std::string title;
    QorActionSheetAction action;  // empty: the button does nothing
  };

  // The phone or tablet sheet for the device's idiom.
  static mira::platform::Ref<QorActionSheet> actionSheet();

  std::string title;
  const std::optional<std::string>& cancelButtonTitle() const { return cancelButtonTitle_; }
  const std::optional<Button>& destructiveButton() const { return destructiveButton_; }
  const std::vector<Button>& buttons() const { return buttons_; }

  // A second cancel or destructive button is the consistency stop.
  void addCancelButtonWithTitle(const std::string& title);
  void addDestructiveButtonWithTitle(const std::string& title, QorActionSheetAction action);
  void addButtonWithTitle(const std::string& title, QorActionSheetAction action);

  // The base class's versions are the consistency stop.
  virtual void showFromBarButtonItem(mira::ui::BarButtonItem* item, bool animated);
  virtual void showFromRect(const mira::platform::Rect& rect, mira::ui::View* view, bool animated);
  virtual void dismiss();

 protected:
  // Runs a button's action with the sheet (nothing when it has none).
  void run(const QorActionSheetAction& action);
  std::optional<std::string> cancelButtonTitle_;
  std::optional<Button> destructiveButton_;
  std::vector<Button> buttons_;
};

class QorActionSheetIPhone : public QorActionSheet, private mira::ui::ActionSheetDelegate {
 public:
  ~QorActionSheetIPhone() override;
  void showFromBarButtonItem(mira::ui::BarButtonItem* item, bool animated) override;
  void showFromRect(const mira::platform::Rect& rect, mira::ui::View* view, bool animated) override;
  void dismiss() override;

  mira::ui::ActionSheet* platformSheet() const { return actionSheet_.get(); }
  PVDismissingOverlayView* overlay() const { return overlay_.get(); }
  int firstNormalButtonIndex() const { return firstNormalButtonIndex_; }

 private:
  void build();
  void putOverlay();
  void removeOverlay();
  void willDismissWithButtonIndex(mira::ui::ActionSheet& sheet, int index) override;

  mira::platform::Ref<mira::ui::ActionSheet> actionSheet_;
  mira::platform::Ref<PVDismissingOverlayView> overlay_;
  int firstNormalButtonIndex_ = -1;
};

#define QORACTIONSHEETIPAD_CONSTANTS(X)    \
  X(string, cellReuseIdentifier, "Cell") \
  X(float, defaultTableViewCellWidth, 320.0f)
BB_DECLARE_CONSTANTS(QorActionSheetIPadConstants, QORACTIONSHEETIPAD_CONSTANTS);

class QorActionSheetIPad : public QorActionSheet,
                           private mira::ui::TableViewDataSource,
                           private mira::ui::TableViewDelegate,
                           private mira::ui::PopoverControllerDelegate {
 public:
  ~QorActionSheetIPad() override;
  void showFromBarButtonItem(mira::ui::BarButtonItem* item, bool animated) override;
  void showFromRect(const mira::platform::Rect& rect, mira::ui::View* view, bool animated) override;
  void dismiss() override;

  mira::ui::TableViewController* tableViewController() const { return tableViewController_.get(); }
  mira::ui::PopoverController* popoverController() const { return popoverController_.get(); }
  PVDismissingOverlayView* overlay() const { return overlay_.get(); }

 private:
  void build();
  void putOverlay();
  void removeOverlay();
  int numberOfRowsInSection(mira::ui::TableView&, int) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) override;
  void popoverControllerDidDismissPopover(mira::ui::PopoverController&) override;
  const Button* buttonAtRow(int row) const;

  mira::platform::Ref<mira::ui::TableViewController> tableViewController_;
  mira::platform::Ref<mira::ui::PopoverController> popoverController_;
  mira::platform::Ref<PVDismissingOverlayView> overlay_;
};
