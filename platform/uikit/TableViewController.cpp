/*
 * Runs a screen whose view is a table, acting as the table's data source and delegate from
 * loadView until destruction. It loads the table's rows and clears old selections when the screen
 * appears, and passes edit mode on to the table.
 */
#include "platform/uikit/TableViewController.h"

#include "platform/uikit/Screen.h"

namespace mira::ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

TableViewController::~TableViewController() {
  // Detaches from the table, which may outlive this controller if something else still holds it.
  if (isViewLoaded()) {
    if (auto* t = dynamic_cast<TableView*>(view())) {
      t->setDataSource(nullptr);
      t->setDelegate(nullptr);
    }
  }
}

// Null when the view is some other kind, so callers check the result.
TableView* TableViewController::tableView() { return dynamic_cast<TableView*>(view()); }

void TableViewController::loadView() {
  auto table = platform::make<TableView>(Screen::mainScreen().bounds(), style_);
  table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  table->setDataSource(this);
  table->setDelegate(this);
  setView(table.get());
}

void TableViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  TableView* t = tableView();
  if (!t) return;
  // A table that already has sections is not reloaded on reappearing.
  if (t->numberOfSections() == 0) t->reloadData();
  if (clearsSelectionOnViewWillAppear) {
    for (IndexPath ip : t->indexPathsForSelectedRows()) t->deselectRowAtIndexPath(ip, animated);
  }
}

void TableViewController::setEditing(bool editing, bool animated) {
  editing_ = editing;
  if (TableView* t = tableView()) t->setEditing(editing, animated);
}

void TableViewController::setRefreshControl(Ref<RefreshControl> control) {
  if (refreshControl_) refreshControl_->removeFromSuperview();
  refreshControl_ = std::move(control);
  if (refreshControl_ && tableView()) tableView()->addSubview(refreshControl_.get());
}

}  // namespace mira::ui
