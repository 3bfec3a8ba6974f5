// The controller of a screen that is one table: its view is a table of the chosen style with the
// controller as data source and delegate. Appearing deselects the selected rows (animated) unless
// clearsSelectionOnViewWillAppear is off; editing follows the controller's setEditing; a refresh
// control given to it is put above the rows.
#pragma once

#include "platform/uikit/RefreshControl.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

namespace mira::ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
 public:
  explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
  ~TableViewController() override;

  TableView* tableView();
  bool clearsSelectionOnViewWillAppear = true;
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated);
  RefreshControl* refreshControl() const { return refreshControl_.get(); }
  void setRefreshControl(Ref<RefreshControl> control);

  void loadView() override;
  void viewWillAppear(bool animated) override;

  // An empty table until a subclass answers.
  int numberOfRowsInSection(TableView&, int) override { return 0; }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) override { return nullptr; }

 private:
  TableViewStyle style_;
  bool editing_ = false;
  Ref<RefreshControl> refreshControl_;
};

}  // namespace mira::ui
