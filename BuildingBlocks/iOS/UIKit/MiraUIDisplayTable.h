// Choice lists: text entries from which the user picks one or several, a check mark in the
// selected-choice colour on every chosen row, and the chosen indexes reported in ascending order to
// a plain function after every tap. On a tablet the list is a popover pointing at a rectangle
// (TablePopover), on a phone an action sheet carrying a table and a Done button (TableActionSheet);
// displayTable picks the variant by device. Default indexes come from documents (a form field's
// value): one that is not less than the entry count is ignored. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIActionSheet.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "platform/uikit/Controls.h"

// Called with the chosen indexes (ascending) and the caller's object.
using TableResultProc = void (*)(const std::vector<uint32_t>& chosen, mira::platform::Object* resultProcObject);

// UITableViewCell(CheckedAndBlue)
struct UITableViewCell_CheckedAndBlue {
  // Yes: the check mark and the selected-choice colour; no: no accessory and black text.
  static void setCheckedAndBlue(mira::ui::TableViewCell& cell, bool checked);
};

// The flags of a list: one byte per entry, set for the default indexes below the entry count.
std::vector<uint8_t> MiraChoiceFlags(size_t entryCount, const std::optional<std::vector<uint64_t>>& defaultSelectedItems);
// The indexes of the set flags, ascending.
std::vector<uint32_t> MiraChosenIndexes(const std::vector<uint8_t>& flags);

class TableActionSheet : public MiraBaseUIActionSheet,
                         private mira::ui::TableViewDataSource,
                         private mira::ui::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "TableActionSheetCell";
  TableActionSheet(std::vector<std::string> entries, bool multipleSelectionsAllowed,
                   const std::optional<std::vector<uint64_t>>& defaultSelectedItems, TableResultProc resultProc,
                   mira::platform::Object* resultProcObject);
  ~TableActionSheet() override;
  // Phones only (else the consistency stop): builds the sheet and shows it in the root view.
  static void displayTableUsingActionSheet(std::vector<std::string> entries, bool multipleSelectionsAllowed,
                                           const std::optional<std::vector<uint64_t>>& defaultSelectedItems,
                                           TableResultProc resultProc, mira::platform::Object* resultProcObject);

  const std::vector<std::string>& entries() const { return entries_; }
  const std::vector<uint8_t>& entrySelected() const { return entrySelected_; }
  bool multipleSelectionsAllowed() const { return multipleSelectionsAllowed_; }
  mira::ui::TableView* tableView() const { return tableView_.get(); }
  mira::ui::SegmentedControl* doneControl() const { return doneControl_.get(); }
  bool isSelfRetained() const { return static_cast<bool>(selfRetained_); }
  // The Done button: closes the sheet and lets it go.
  void actionPickerDone();

 private:
  int numberOfRowsInSection(mira::ui::TableView&, int) override { return int(entries_.size()); }
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) override;
  void setChecked(int row, bool checked);

  std::vector<std::string> entries_;
  std::vector<uint8_t> entrySelected_;
  bool multipleSelectionsAllowed_;
  mira::platform::Ref<mira::ui::TableView> tableView_;
  mira::platform::Ref<mira::ui::SegmentedControl> doneControl_;
  TableResultProc resultProc_;
  mira::platform::Ref<mira::platform::Object> resultProcObject_;
  mira::platform::Ref<TableActionSheet> selfRetained_;
};

class TablePopover : public MiraBaseUIPopoverController,
                     private mira::ui::TableViewDataSource,
                     private mira::ui::TableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "TablePopoverCell";
  TablePopover(std::vector<std::string> entries, std::optional<std::vector<std::string>> images,
               bool multipleSelectionsAllowed, const std::optional<std::vector<uint64_t>>& defaultSelectedItems,
               TableResultProc resultProc, mira::platform::Object* resultProcObject);
  ~TablePopover() override;
  // Tablets only (else the consistency stop): builds the popover and presents it from the rectangle
  // in the view (the root view when nil), the arrow pointing left or right.
  static mira::platform::Ref<TablePopover> displayTableUsingUIPopover(
      std::vector<std::string> entries, std::optional<std::vector<std::string>> images, bool multipleSelectionsAllowed,
      const std::optional<std::vector<uint64_t>>& defaultSelectedItems, mira::platform::Rect where,
      mira::ui::View* relativeTo, TableResultProc resultProc, mira::platform::Object* resultProcObject);

  const std::vector<std::string>& entries() const { return entries_; }
  const std::vector<uint8_t>& entrySelected() const { return entrySelected_; }
  bool multipleSelectionsAllowed() const { return multipleSelectionsAllowed_; }
  MiraBaseUITableViewController* tableViewController() const { return content_.get(); }

 private:
  int numberOfRowsInSection(mira::ui::TableView&, int) override { return int(entries_.size()); }
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) override;

  mira::platform::Ref<MiraBaseUITableViewController> content_;
  std::vector<std::string> entries_;
  std::optional<std::vector<std::string>> images_;
  std::vector<uint8_t> entrySelected_;
  bool multipleSelectionsAllowed_;
  TableResultProc resultProc_;
  mira::platform::Ref<mira::platform::Object> resultProcObject_;
};

// The popover on a tablet (answered), the action sheet on a phone (nil; the images, rectangle and
// view are not used there).
mira::platform::Ref<TablePopover> displayTable(std::vector<std::string> entries,
                                               std::optional<std::vector<std::string>> images,
                                               bool multipleSelectionsAllowed,
                                               const std::optional<std::vector<uint64_t>>& defaultSelectedItems, float x,
                                               float y, float width, float height, mira::ui::View* view,
                                               TableResultProc resultProc, mira::platform::Object* resultProcObject);
