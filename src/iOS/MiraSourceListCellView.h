// The row of the sources pane: the item's icon, its label centred in the row, and a chevron that
// slides in at the row's left edge while the row is selected. The pane draws selection with the
// chevron and highlighting with the row's background, so the platform's own selection look is off.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/uikit/TableViewCell.h"
#include "reader_ios_src/MiraFileInfo.h"

#define MIRASOURCELISTCELLVIEW_CONSTANTS(X)             \
  X(float, cellHeight, 44.0f)                           \
  X(color, cellLabelFontColor, 0.0, 0.0, 0.0, 1.0)      \
  X(color, cellBackgroundColor, 0.9019, 0.9019, 0.9019, 1.0) \
  X(rect, imageViewFrame, 11, 8, 28, 28)
BB_DECLARE_CONSTANTS(MiraSourceListCellViewConstants, MIRASOURCELISTCELLVIEW_CONSTANTS);

class MiraSourceListCellView : public mira::ui::TableViewCell {
 public:
  // The interface the pane registers for its rows: one cell of this class.
  static constexpr const char* kNibName = "MiraSourceListCellView";
  static void registerNib();

  MiraSourceListCellView();

  // Lays the row out: the icon at imageViewFrame, the chevron's centre level with the icon's, the
  // label's centre at half the row height, the separator from under the label.
  void adjustLayoutForiOS7();
  void updateSelectedState(bool selected);
  void updateHighlightState(bool highlighted);

  // A call that does not change the state does nothing at all.
  void setSelected(bool selected, bool animated = false) override;
  void setHighlighted(bool highlighted, bool animated = false) override;
  void prepareForReuse() override;

  MiraFileInfo* fileInfo() const { return fileInfo_.get(); }
  void setFileInfo(mira::platform::Ref<MiraFileInfo> info) { fileInfo_ = std::move(info); }
  mira::ui::Label* sourceTextLabel() const { return sourceTextLabel_.lock().get(); }
  mira::ui::ImageView* sourceImageView() const { return sourceImageView_.lock().get(); }
  mira::ui::ImageView* sourceChevronView() const { return sourceChevronView_.lock().get(); }

 private:
  mira::platform::Ref<MiraFileInfo> fileInfo_;
  mira::platform::Weak<mira::ui::Label> sourceTextLabel_;
  mira::platform::Weak<mira::ui::ImageView> sourceImageView_;
  mira::platform::Weak<mira::ui::ImageView> sourceChevronView_;
};
