/*
 * Lets the user choose one or several entries from a list with check marks, in an action sheet on
 * a phone and in a popover on a tablet; displayTable picks the form. Both keep one flag per entry,
 * draw their rows from the flags, and after a tap on a valid row pass the whole set of chosen
 * indexes to the result procedure. The sheet holds itself until Done is tapped, while the popover
 * is handed to the caller and closes itself after a single choice.
 */
#include "BuildingBlocks/iOS/UIKit/MiraUIDisplayTable.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/PVTextSelectionProperties.h"
#include "BuildingBlocks/iOS/UIKit/MiraUITableViewController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/PopoverView.h"
#include "platform/uikit/Window.h"
#include "talvoreader/QorApp.h"
#include "strings/LocalizedString.h"

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Object;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::IndexPath;
using mira::ui::TableView;
using mira::ui::TableViewCell;

namespace {

mira::ui::ViewController* KeyRootViewController() {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  return window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
}

Ref<TableViewCell> ChoiceCell(TableView& table, const char* identifier, const std::string& entry, bool checked) {
  // A reused cell still shows the row it served before, so text, font and check state are set on
  // every call and not just for a new cell.
  Ref<TableViewCell> cell = table.dequeueReusableCellWithIdentifier(identifier);
  if (!cell) cell = make<TableViewCell>(mira::ui::TableViewCellStyle::Default, identifier);
  cell->textLabel()->setText(entry);
  cell->textLabel()->setFont(mira::platform::Font::boldSystemFontOfSize(18));
  UITableViewCell_CheckedAndBlue::setCheckedAndBlue(*cell, checked);
  return cell;
}

}  // namespace

void UITableViewCell_CheckedAndBlue::setCheckedAndBlue(TableViewCell& cell, bool checked) {
  cell.setAccessoryType(checked ? mira::ui::TableViewCellAccessoryType::Checkmark
                                : mira::ui::TableViewCellAccessoryType::None);
  // Black is set explicitly, since a cell that was checked earlier would otherwise keep the colour
  // of a chosen entry.
  cell.textLabel()->setTextColor(checked ? PVTextSelectionProperties::selectedChoiceTextColor() : Color::blackColor());
}

// With 4 entries and defaults 1, 3 and 9 the flags are 0, 1, 0, 1; a repeated index sets the same
// flag again. Both choosers pass the size of their entries_ member, the parameter having been
// moved from, so entries_ must be declared before entrySelected_.
std::vector<uint8_t> MiraChoiceFlags(size_t entryCount, const std::optional<std::vector<uint64_t>>& defaults) {
  std::vector<uint8_t> flags(entryCount, 0);
  if (!defaults) return flags;
  for (uint64_t index : *defaults) {
    // The indexes come from the document: one past the entries chooses nothing.
    if (index < entryCount) flags[size_t(index)] = 1;
  }
  return flags;
}

// Flags 0, 1, 0, 1 give 1 and 3: the order is that of the entries, not of the taps. With nothing
// chosen the result is empty.
std::vector<uint32_t> MiraChosenIndexes(const std::vector<uint8_t>& flags) {
  std::vector<uint32_t> chosen;
  chosen.reserve(flags.size());
  for (size_t i = 0; i < flags.size(); ++i) {
    if (flags[i]) chosen.push_back(uint32_t(i));
  }
  return chosen;
}

// ---- Phone ----

TableActionSheet::TableActionSheet(std::vector<std::string> entries, bool multipleSelectionsAllowed,
                                   const std::optional<std::vector<uint64_t>>& defaultSelectedItems,
                                   TableResultProc resultProc, Object* resultProcObject)
    : MiraBaseUIActionSheet("", nullptr, "", "", {}),
      entries_(std::move(entries)),
      entrySelected_(MiraChoiceFlags(entries_.size(), defaultSelectedItems)),
      multipleSelectionsAllowed_(multipleSelectionsAllowed),
      resultProc_(resultProc),
      resultProcObject_(resultProcObject) {
  blackTranslucent = true;
  const double width = MiraApplicationFrame().size.width;
  // The top 45 points stay free for the Done button, which spans 7 to 37. The table ends at 45 +
  // 440 = 485, the height displayTableUsingActionSheet gives the sheet.
  tableView_ = make<TableView>(Rect::make(0, 45, width, 440), mira::ui::TableViewStyle::Plain);
  tableView_->setDelegate(this);
  tableView_->setDataSource(this);
  addSubview(tableView_.get());

  // The viewer's table comes with the application object; without one the application's text.
  const std::string done = talvoreader::QorApp::GetIfRegistered() ? talvoreader::PVGetLocalizedString("IDS_DONE_BUTTON")
                                                                   : talvoreader::QorGetLocalizedString("IDS_DONE_STR");
  doneControl_ = make<mira::ui::SegmentedControl>(std::vector<std::string>{done});
  // A momentary segment does not stay selected, so this single segment works as a push button.
  doneControl_->momentary = true;
  doneControl_->setFrame(Rect::make(260, 7, 50, 30));
  doneControl_->setTintColor(Color::blackColor());
  doneControl_->accessibilityLabel = done;
  // The sheet owns the control and the control owns the closure, so a strong reference in the
  // closure would form a cycle.
  mira::platform::Weak<TableActionSheet> weak(this);
  doneControl_->addTarget(mira::ui::ControlEventValueChanged, [weak](mira::ui::Control&) {
    if (auto self = weak.lock()) self->actionPickerDone();
  });
  addSubview(doneControl_.get());
  // displayTableUsingActionSheet drops its own reference on returning; this one keeps the sheet
  // alive until actionPickerDone clears it.
  selfRetained_ = Ref<TableActionSheet>(this);
}

TableActionSheet::~TableActionSheet() {
  // Something else may still hold the table after the sheet is gone, and it must not call back
  // into a destroyed delegate or data source.
  if (tableView_) {
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
  }
}

void TableActionSheet::displayTableUsingActionSheet(std::vector<std::string> entries, bool multipleSelectionsAllowed,
                                                    const std::optional<std::vector<uint64_t>>& defaultSelectedItems,
                                                    TableResultProc resultProc, Object* resultProcObject) {
  if (UIApplication_QorUtils::isTablet()) MIRA_CONSISTENCY_FAILURE();
  auto sheet = make<TableActionSheet>(std::move(entries), multipleSelectionsAllowed, defaultSelectedItems, resultProc,
                                      resultProcObject);
  mira::ui::ViewController* root = KeyRootViewController();
  sheet->showInView(root ? root->view() : nullptr);
  // Set after showInView so that a size given to the sheet during showing does not win over it.
  sheet->setBounds(Rect::make(0, 0, MiraApplicationFrame().size.width, 485));
}

void TableActionSheet::actionPickerDone() {
  // Clearing selfRetained_ may drop the last reference inside the sheet's own method, so a local
  // one is held to the end. No result is sent here, because each valid tap has already reported
  // the choice.
  Ref<TableActionSheet> keep(this);
  dismissWithClickedButtonIndex(0, true);
  selfRetained_ = nullptr;
}

Ref<TableViewCell> TableActionSheet::cellForRowAtIndexPath(TableView& table, IndexPath indexPath) {
  return ChoiceCell(table, kCellIdentifier, entries_[size_t(indexPath.row)], entrySelected_[size_t(indexPath.row)]);
}

void TableActionSheet::setChecked(int row, bool checked) {
  entrySelected_[size_t(row)] = checked ? 1 : 0;
  // A row scrolled out of sight has no cell. Its flag is enough, since cellForRowAtIndexPath reads
  // it when the row comes back.
  if (TableViewCell* cell = tableView_->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 0))) {
    UITableViewCell_CheckedAndBlue::setCheckedAndBlue(*cell, checked);
  }
}

void TableActionSheet::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
  // The result procedure is the caller's code and may release the sheet, so it is held until the
  // method ends.
  Ref<TableActionSheet> keep(this);
  const int row = indexPath.row;
  if (row < 0 || size_t(row) >= entrySelected_.size()) return;
  if (multipleSelectionsAllowed_) {
    setChecked(row, !entrySelected_[size_t(row)]);
  } else {
    for (size_t i = 0; i < entrySelected_.size(); ++i) {
      if (entrySelected_[i]) {
        setChecked(int(i), false);
        break;
      }
    }
    // Tapping the entry already chosen clears it and sets it again here, so in single-choice mode
    // a tap cannot leave the list without a choice.
    setChecked(row, true);
  }
  table.deselectRowAtIndexPath(indexPath, true);
  // Reports the full set and not the change: with 0 and 2 chosen, tapping 2 in multiple-choice
  // mode sends just 0.
  if (resultProc_) resultProc_(MiraChosenIndexes(entrySelected_), resultProcObject_.get());
}

// ---- Tablet ----

TablePopover::TablePopover(std::vector<std::string> entries, std::optional<std::vector<std::string>> images,
                           bool multipleSelectionsAllowed,
                           const std::optional<std::vector<uint64_t>>& defaultSelectedItems, TableResultProc resultProc,
                           Object* resultProcObject)
    : MiraBaseUIPopoverController(make<MiraBaseUITableViewController>(mira::ui::TableViewStyle::Plain).get()),
      content_(dynamic_cast<MiraBaseUITableViewController*>(contentViewController())),
      entries_(std::move(entries)),
      images_(std::move(images)),
      entrySelected_(MiraChoiceFlags(entries_.size(), defaultSelectedItems)),
      multipleSelectionsAllowed_(multipleSelectionsAllowed),
      resultProc_(resultProc),
      resultProcObject_(resultProcObject) {
  TableView* table = content_->tableView();
  table->setDelegate(this);
  table->setDataSource(this);
  table->reloadData();
  // The height needs the row count, so the data source is set and the table reloaded first. With a
  // row height of 44, six entries give 320 × 264.
  setPopoverContentSize({320, table->rowHeight * table->numberOfRowsInSection(0)}, false);
}

TablePopover::~TablePopover() {
  // Asking for the table of a controller whose view was never loaded would load it just to clear
  // two pointers.
  if (content_ && content_->isViewLoaded()) {
    content_->tableView()->setDelegate(nullptr);
    content_->tableView()->setDataSource(nullptr);
  }
}

Ref<TablePopover> TablePopover::displayTableUsingUIPopover(std::vector<std::string> entries,
                                                           std::optional<std::vector<std::string>> images,
                                                           bool multipleSelectionsAllowed,
                                                           const std::optional<std::vector<uint64_t>>& defaults,
                                                           Rect where, mira::ui::View* relativeTo,
                                                           TableResultProc resultProc, Object* resultProcObject) {
  if (!UIApplication_QorUtils::isTablet()) MIRA_CONSISTENCY_FAILURE();
  auto popover = make<TablePopover>(std::move(entries), std::move(images), multipleSelectionsAllowed, defaults,
                                    resultProc, resultProcObject);
  if (!popover) MIRA_CONSISTENCY_FAILURE();
  mira::ui::View* view = relativeTo;
  // Without a view to refer to, the rectangle is taken in the coordinates of the key window's root
  // view.
  if (!view) {
    mira::ui::ViewController* root = KeyRootViewController();
    view = root ? root->view() : nullptr;
  }
  // Only left and right arrows are allowed, which puts the popover beside the rectangle and not
  // above or below it.
  popover->presentPopoverFromRect(where, view, mira::ui::PopoverArrowDirectionLeft | mira::ui::PopoverArrowDirectionRight,
                                  true);
  // The popover takes no reference to itself here as the sheet does, so the caller keeps the
  // returned one while it is on screen.
  return popover;
}

Ref<TableViewCell> TablePopover::cellForRowAtIndexPath(TableView& table, IndexPath indexPath) {
  const size_t row = size_t(indexPath.row);
  Ref<TableViewCell> cell = ChoiceCell(table, kCellIdentifier, entries_[row], entrySelected_[row]);
  if (images_) {
    // An image list shorter than the entries is allowed: the rows beyond it get a null image,
    // which also clears the picture of a reused cell.
    cell->imageView()->setImage(row < images_->size() ? UIImage_BuildingBlocks::imageNamed((*images_)[row]) : nullptr);
  }
  return cell;
}

void TablePopover::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
  Ref<TablePopover> keep(this);
  const int row = indexPath.row;
  if (row < 0 || size_t(row) >= entrySelected_.size()) return;
  if (multipleSelectionsAllowed_) {
    // In multiple-choice mode the popover stays open, so the visible cell is updated in place.
    table.deselectRowAtIndexPath(indexPath, true);
    entrySelected_[size_t(row)] = !entrySelected_[size_t(row)];
    if (TableViewCell* cell = table.cellForRowAtIndexPath(indexPath)) {
      UITableViewCell_CheckedAndBlue::setCheckedAndBlue(*cell, entrySelected_[size_t(row)]);
    }
  } else {
    // Every flag is cleared, so several defaults shrink to the one tapped entry. The cells are
    // left alone because the popover is closing.
    std::fill(entrySelected_.begin(), entrySelected_.end(), 0);
    entrySelected_[size_t(row)] = 1;
    dismissPopoverAnimated(true);
  }
  // In single-choice mode the dismissal has already been started when the result procedure runs.
  if (resultProc_) resultProc_(MiraChosenIndexes(entrySelected_), resultProcObject_.get());
}

// On a phone the images, the rectangle and the view are not used, and the result is null even
// though the sheet was shown, so callers must not take null for a failure.
Ref<TablePopover> displayTable(std::vector<std::string> entries, std::optional<std::vector<std::string>> images,
                               bool multipleSelectionsAllowed, const std::optional<std::vector<uint64_t>>& defaults,
                               float x, float y, float width, float height, mira::ui::View* view,
                               TableResultProc resultProc, Object* resultProcObject) {
  if (UIApplication_QorUtils::isTablet()) {
    return TablePopover::displayTableUsingUIPopover(std::move(entries), std::move(images), multipleSelectionsAllowed,
                                                    defaults, Rect::make(x, y, width, height), view, resultProc,
                                                    resultProcObject);
  }
  TableActionSheet::displayTableUsingActionSheet(std::move(entries), multipleSelectionsAllowed, defaults, resultProc,
                                                 resultProcObject);
  return nullptr;
}
