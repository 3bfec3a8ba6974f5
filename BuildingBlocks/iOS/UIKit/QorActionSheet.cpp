#include "BuildingBlocks/iOS/UIKit/QorActionSheet.h"

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Screen.h"

BB_DEFINE_CONSTANTS_CLASS(QorActionSheetIPadConstants)
#define BB_CONSTANTS_CLASS QorActionSheetIPadConstants
QORACTIONSHEETIPAD_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;

// ---- The builder ----

Ref<QorActionSheet> QorActionSheet::actionSheet() {
  switch (mira::ui::Screen::mainScreen().profile().idiom) {
    case mira::platform::UserInterfaceIdiom::Phone: return make<QorActionSheetIPhone>();
    case mira::platform::UserInterfaceIdiom::Pad: return make<QorActionSheetIPad>();
  }
  MIRA_CONSISTENCY_FAILURE();
}

void QorActionSheet::addCancelButtonWithTitle(const std::string& title) {
  if (cancelButtonTitle_) MIRA_CONSISTENCY_FAILURE();
  cancelButtonTitle_ = title;
}

void QorActionSheet::addDestructiveButtonWithTitle(const std::string& title, QorActionSheetAction action) {
  if (destructiveButton_) MIRA_CONSISTENCY_FAILURE();
  destructiveButton_ = Button{title, std::move(action)};
}

void QorActionSheet::addButtonWithTitle(const std::string& title, QorActionSheetAction action) {
  buttons_.push_back(Button{title, std::move(action)});
}

void QorActionSheet::showFromBarButtonItem(mira::ui::BarButtonItem*, bool) { MIRA_CONSISTENCY_FAILURE(); }
void QorActionSheet::showFromRect(const Rect&, mira::ui::View*, bool) { MIRA_CONSISTENCY_FAILURE(); }
void QorActionSheet::dismiss() { MIRA_CONSISTENCY_FAILURE(); }

void QorActionSheet::run(const QorActionSheetAction& action) {
  Ref<QorActionSheet> keep(this);
  if (action) action(*this);
}

// ---- Phone ----

QorActionSheetIPhone::~QorActionSheetIPhone() {
  if (actionSheet_) actionSheet_->delegate = nullptr;
  removeOverlay();
  if (actionSheet_) actionSheet_->dismissWithClickedButtonIndex(actionSheet_->cancelButtonIndex(), false);
}

void QorActionSheetIPhone::build() {
  if (actionSheet_) actionSheet_->delegate = nullptr;
  std::vector<std::string> titles;
  for (const Button& b : buttons_) titles.push_back(b.title);
  actionSheet_ = make<mira::ui::ActionSheet>(title, static_cast<mira::ui::ActionSheetDelegate*>(this), cancelButtonTitle_.value_or(""),
                                             destructiveButton_ ? destructiveButton_->title : std::string(), titles);
  firstNormalButtonIndex_ = -1;
  if (!buttons_.empty()) firstNormalButtonIndex_ = destructiveButton_ ? 1 : 0;
}

void QorActionSheetIPhone::putOverlay() {
  removeOverlay();
  Weak<QorActionSheetIPhone> weak(this);
  overlay_ = PVDismissingOverlayView::overlayViewWithPassThruView(actionSheet_->sheetView(), [weak] {
    if (auto self = weak.lock()) self->dismiss();
  });
}

void QorActionSheetIPhone::removeOverlay() {
  if (overlay_) overlay_->dismiss();
  overlay_ = nullptr;
}

void QorActionSheetIPhone::showFromBarButtonItem(mira::ui::BarButtonItem* item, bool animated) {
  build();
  actionSheet_->showFromBarButtonItem(item, animated);
  putOverlay();
}

void QorActionSheetIPhone::showFromRect(const Rect& rect, mira::ui::View* view, bool animated) {
  build();
  actionSheet_->showFromRect(rect, view, animated);
  putOverlay();
}

void QorActionSheetIPhone::dismiss() {
  removeOverlay();
  if (actionSheet_) actionSheet_->dismissWithClickedButtonIndex(actionSheet_->cancelButtonIndex(), true);
}

void QorActionSheetIPhone::willDismissWithButtonIndex(mira::ui::ActionSheet& sheet, int index) {
  Ref<QorActionSheetIPhone> keep(this);
  removeOverlay();
  if (index == sheet.cancelButtonIndex()) return;
  if (index == sheet.destructiveButtonIndex() && destructiveButton_) return run(destructiveButton_->action);
  const int position = index - firstNormalButtonIndex_;
  if (firstNormalButtonIndex_ < 0 || position < 0 || size_t(position) >= buttons_.size()) return;
  run(buttons_[size_t(position)].action);
}

// ---- Tablet ----

QorActionSheetIPad::~QorActionSheetIPad() {
  if (tableViewController_ && tableViewController_->isViewLoaded()) {
    tableViewController_->tableView()->setDelegate(nullptr);
    tableViewController_->tableView()->setDataSource(nullptr);
  }
  if (popoverController_) popoverController_->delegate = nullptr;
  removeOverlay();
  if (popoverController_) popoverController_->dismissPopoverAnimated(false);
}

void QorActionSheetIPad::build() {
  if (popoverController_) popoverController_->delegate = nullptr;
  tableViewController_ = make<mira::ui::TableViewController>(mira::ui::TableViewStyle::Plain);
  mira::ui::TableView* table = tableViewController_->tableView();
  table->setDelegate(this);
  table->setDataSource(this);
  table->registerDefaultCellClass(QorActionSheetIPadConstants::cellReuseIdentifier());
  table->reloadData();
  const double rowHeight = table->rowHeight > 0 ? table->rowHeight : mira::ui::TableView::kDefaultRowHeight;
  const double height = numberOfRowsInSection(*table, 0) * rowHeight;
  popoverController_ = make<mira::ui::PopoverController>(tableViewController_.get());
  popoverController_->setPopoverContentSize({QorActionSheetIPadConstants::defaultTableViewCellWidth(), height});
  popoverController_->delegate = this;
}

void QorActionSheetIPad::putOverlay() {
  removeOverlay();
  Weak<QorActionSheetIPad> weak(this);
  overlay_ = PVDismissingOverlayView::overlayViewWithPassThruView(tableViewController_->view(), [weak] {
    if (auto self = weak.lock()) self->dismiss();
  });
}

void QorActionSheetIPad::removeOverlay() {
  if (overlay_) overlay_->dismiss();
  overlay_ = nullptr;
}

void QorActionSheetIPad::showFromBarButtonItem(mira::ui::BarButtonItem* item, bool animated) {
  build();
  popoverController_->presentPopoverFromBarButtonItem(item, mira::ui::PopoverArrowDirectionAny, animated);
  putOverlay();
}

void QorActionSheetIPad::showFromRect(const Rect& rect, mira::ui::View* view, bool animated) {
  build();
  popoverController_->presentPopoverFromRect(rect, view, mira::ui::PopoverArrowDirectionAny, animated);
  putOverlay();
}

void QorActionSheetIPad::dismiss() {
  removeOverlay();
  if (popoverController_) popoverController_->dismissPopoverAnimated(true);
}

const QorActionSheet::Button* QorActionSheetIPad::buttonAtRow(int row) const {
  if (row >= 0 && size_t(row) < buttons_.size()) return &buttons_[size_t(row)];
  if (destructiveButton_ && size_t(row) == buttons_.size()) return &*destructiveButton_;
  return nullptr;
}

int QorActionSheetIPad::numberOfRowsInSection(mira::ui::TableView&, int) {
  return int(buttons_.size()) + (destructiveButton_ ? 1 : 0);
}

Ref<mira::ui::TableViewCell> QorActionSheetIPad::cellForRowAtIndexPath(mira::ui::TableView& table,
                                                                       mira::ui::IndexPath indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(QorActionSheetIPadConstants::cellReuseIdentifier(), indexPath);
  if (const Button* b = buttonAtRow(indexPath.row)) cell->textLabel()->setText(b->title);
  return cell;
}

void QorActionSheetIPad::didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) {
  Ref<QorActionSheetIPad> keep(this);
  if (const Button* b = buttonAtRow(indexPath.row)) {
    const QorActionSheetAction action = b->action;
    run(action);
  }
  dismiss();
}

void QorActionSheetIPad::popoverControllerDidDismissPopover(mira::ui::PopoverController&) { removeOverlay(); }
