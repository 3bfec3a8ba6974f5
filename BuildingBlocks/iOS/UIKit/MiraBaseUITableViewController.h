// The table screen every list of the application derives from: the base view controller's popover
// rules and forced dismissal on the platform's table view controller, a default row height for a
// table that set none, and the row metrics and colours the list screens share.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverControllerChild.h"
#include "platform/uikit/TableViewController.h"

#define MIRABASEUITABLEVIEWCONTROLLER_CONSTANTS(X)              \
  X(float, zeroHeightForHeaderFooter, 1e-9f)                    \
  X(float, tableViewSeparatorHeight, 1.0f)                      \
  X(color, tableViewSeparatorColor, 200 / 255.0, 199 / 255.0, 204 / 255.0, 1.0) \
  X(float, cellHeight, 68.0f)                                   \
  X(color, cellSelectedColor, 237 / 255.0, 204 / 255.0, 204 / 255.0, 1.0) \
  X(float, defaultRowHeight, 44.0f)
BB_DECLARE_CONSTANTS(MiraBaseUITableViewControllerConstants, MIRABASEUITABLEVIEWCONTROLLER_CONSTANTS);

class MiraBaseUITableViewController : public mira::ui::TableViewController, public MiraBaseUIPopoverControllerChild {
 public:
  explicit MiraBaseUITableViewController(mira::ui::TableViewStyle style = mira::ui::TableViewStyle::Plain)
      : TableViewController(style) {}
  ~MiraBaseUITableViewController() override;

  bool dismissOnForceDismissUIElement = false;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void willMoveToParentViewController(mira::ui::ViewController* parent) override;
  void didMoveToParentViewController(mira::ui::ViewController* parent) override;
  virtual void forceDismiss();

  void setPopoverController(MiraBaseUIPopoverController* popover) override;
  MiraBaseUIPopoverController* popover() const;
  // A parent outside the popover-child contract is a programming error: the consistency stop.
  MiraBaseUIPopoverController* popoverAncestor() const override;

 private:
  mira::platform::Weak<MiraBaseUIPopoverController> popover_;
};
