// The folder row of the file lists: icon and name, either where the row's own layout puts them
// (layout mode 0) or indented by the folder's level as a folder-tree row (mode 1, the choosers).
#pragma once

#include <cstdint>

#include "reader_ios_src/EditEntryCellView.h"
#include "reader_ios_src/MiraFileInfo.h"

// These numbers assume kRowHeight: icon 10 + 48 + 10 and label 25 + 18 + 25 both make 68, which
// centers them vertically. A new row height needs new offsets here.
#define DIRECTORYENTRYCELLVIEWCONSTANTS_CONSTANTS(X) \
  X(float, folderBrowserCellIconOffsetX, 13)         \
  X(float, folderBrowserCellIconOffsetY, 10)         \
  X(float, folderBrowserCellIconWidth, 48)           \
  X(float, folderBrowserCellIconHeight, 48)          \
  X(float, folderBrowserCellLabelIconGap, 13)        \
  X(float, folderBrowserCellLabelOffsetY, 25)        \
  X(float, folderBrowserCellLabelHeight, 18)

BB_DECLARE_CONSTANTS(DirectoryEntryCellViewConstants, DIRECTORYENTRYCELLVIEWCONSTANTS_CONSTANTS);

class DirectoryEntryCellView : public EditEntryCellView {
 public:
  static constexpr const char* kReuseIdentifier = "directoryEntryCellView";
  static constexpr double kRowHeight = 68;

  DirectoryEntryCellView();
  ~DirectoryEntryCellView() override;

  // Borrowed pointer: the cell's own reference keeps the info alive, so a caller that needs it
  // beyond the next setFileInfo must hold a Ref of its own.
  MiraFileInfo* fileInfo() const { return fileInfo_.get(); }
  void setFileInfo(mira::platform::Ref<MiraFileInfo> info);
  // Both are plain fields, so assigning them starts no redraw or layout by itself.
  int32_t layoutMode = 0;
  uint32_t level = 0;

  mira::ui::View* dirContainerView() const { return dirContainerView_.get(); }
  mira::ui::Label* dirName() const { return dirName_.get(); }
  mira::ui::ImageView* dirIcon() const { return dirIcon_.get(); }

  void update();
  void prepareForReuse() override;
  void layoutSubviews() override;

 protected:
  // Called by the base class with the action row's left edge while the row is pulled or opened,
  // and without a position when it closes.
  void editViewWillShowAt(double x) override;
  void editViewWillHide() override;

 private:
  mira::platform::Ref<MiraFileInfo> fileInfo_;
  uint64_t selfObservation_ = 0;
  mira::platform::Ref<mira::ui::View> dirContainerView_;
  mira::platform::Ref<mira::ui::Label> dirName_;
  mira::platform::Ref<mira::ui::ImageView> dirIcon_;
};
