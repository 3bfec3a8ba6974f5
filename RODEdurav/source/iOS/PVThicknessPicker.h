// The thickness picker of a tablet: a dark table of the seven line widths, each row its label and
// a line of that width in the comment's colour, shown in a popover by its handler. Choosing a row
// tells the handler the width; the table stays until the handler closes the popover.
#pragma once

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "RODEdurav/source/iOS/PVCommentsProperties.h"
#include "platform/uikit/Label.h"

namespace talvoreader {

// A line sample: its whole bounds filled with `color`.
class PVThicknessPreview : public mira::ui::View {
 public:
  using View::View;
  mira::platform::Color color = mira::platform::Color::blackColor();
  void drawRect(const mira::platform::Rect& rect) override;
};

// A row of the thickness table, from the layout "PVThicknessPicker_iPad".
class PVThicknessPickerCellEntry : public mira::ui::TableViewCell {
 public:
  PVThicknessPickerCellEntry();
  mira::ui::Label* label() const { return label_.lock().get(); }
  PVThicknessPreview* preview() const { return preview_.lock().get(); }

 private:
  mira::platform::Weak<mira::ui::Label> label_;
  mira::platform::Weak<PVThicknessPreview> preview_;
};

class PVThicknessPicker : public MiraBaseUITableViewController {
 public:
  static constexpr const char* kLayoutName = "PVThicknessPicker_iPad";
  static constexpr const char* kCellIdentifier = "pvThicknessPickerCellIdentifier";

  // initWithHandler:currentColor: the table built and sized, the rows not yet asked for.
  static mira::platform::Ref<PVThicknessPicker> initWithHandler(PVCommentsPropertiesProtocol* handler,
                                                                const mira::platform::Color& currentColor);
  // Registers the cell layout (done by the first picker made).
  static void registerLayouts();

  void viewDidLoad() override;
  // Shows the rows from the top (see PVShowPickerRowsFromTop).
  void viewWillAppear(bool animated) override;

  // Rows 0 to numThicknessRows - 1 (consistency check).
  std::string labelForRow(int row) const;
  // Where the line of the row stands in its cell.
  mira::platform::Rect thicknessPreviewRectForRow(int row) const;

  int numberOfRowsInSection(mira::ui::TableView&, int) override;
  double heightForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) override;
  bool canEditRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) override { return false; }
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView&,
                                                                      mira::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) override;

  const std::vector<std::string>& labels() const { return labels_; }
  const std::vector<float>& thicknessValues() const { return thicknessValues_; }
  const mira::platform::Color& color() const { return color_; }
  // The size the handler gives its popover: the table's frame.
  mira::platform::Size popoverContentSize() const { return popoverContentSize_; }

  PVThicknessPicker() = default;

 private:
  void build(PVCommentsPropertiesProtocol* handler, const mira::platform::Color& currentColor);

  PVWeakPropertiesHandler handler_;
  std::vector<std::string> labels_;
  std::vector<float> thicknessValues_;
  mira::platform::Color color_;
  mira::platform::Size popoverContentSize_;
};

// The table set-up both table pickers share: plain rows with black separators on the dark
// background, the content offset, the frame, no scrolling and no resizing of the rows.
void PVConfigurePickerTable(mira::ui::TableView& table, const mira::platform::Rect& frame);
// A picker table cannot scroll, so the content offset it was given would cut the top and left of
// every row for as long as it is shown: on appearing it stands at the top of its rows (below its
// top inset) again.
void PVShowPickerRowsFromTop(mira::ui::TableView& table);

}  // namespace talvoreader
