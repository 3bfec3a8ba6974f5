// The font-size picker of a tablet: a dark table of the nine font sizes, each row its label and a
// sample in the comment's colour at that size, the row of the comment's current size outlined.
// Choosing a row tells the handler the size; the table stays until the handler closes the popover.
#pragma once

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "RODEdurav/source/iOS/PVCommentsProperties.h"
#include "platform/uikit/Label.h"

namespace talvoreader {

// A row of the font-size table, from the layout "PVFontSizePicker_iPad".
class PVFontSizeCellEntry : public mira::ui::TableViewCell {
 public:
  PVFontSizeCellEntry();
  mira::ui::Label* fontSizeLabel() const { return fontSizeLabel_.lock().get(); }
  mira::ui::Label* previewLabel() const { return previewLabel_.lock().get(); }

 private:
  mira::platform::Weak<mira::ui::Label> fontSizeLabel_;
  mira::platform::Weak<mira::ui::Label> previewLabel_;
};

class PVFontSizePicker : public MiraBaseUITableViewController {
 public:
  static constexpr const char* kLayoutName = "PVFontSizePicker_iPad";
  static constexpr const char* kCellIdentifier = "pvFontSizeCellIdentifier";
  // The text of every row's sample.
  static constexpr const char* kPreviewText = "Aa";

  // initWithHandler:currentColor:currentFontSize: the table built and sized for the current size
  // (-1 when there is none: then no row is outlined).
  static mira::platform::Ref<PVFontSizePicker> initWithHandler(PVCommentsPropertiesProtocol* handler,
                                                               const mira::platform::Color& currentColor,
                                                               float currentFontSize);
  static void registerLayouts();

  void viewDidLoad() override;
  // Shows the rows from the top (see PVShowPickerRowsFromTop).
  void viewWillAppear(bool animated) override;

  // Rows 0 to the number of labels - 1 (consistency check).
  std::string labelForRow(int row) const;
  float fontSizeForRow(int row) const;

  int numberOfRowsInSection(mira::ui::TableView&, int) override { return int(labels_.size()); }
  double heightForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) override;
  bool canEditRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) override { return false; }
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView&,
                                                                      mira::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) override;

  const std::vector<std::string>& labels() const { return labels_; }
  const std::vector<float>& fontSizeValues() const { return fontSizeValues_; }
  const mira::platform::Color& color() const { return color_; }
  float fontSize() const { return fontSize_; }
  mira::platform::Size popoverContentSize() const { return popoverContentSize_; }

  PVFontSizePicker() = default;

 private:
  void build(PVCommentsPropertiesProtocol* handler, const mira::platform::Color& currentColor, float currentFontSize);

  PVWeakPropertiesHandler handler_;
  std::vector<std::string> labels_;
  std::vector<float> fontSizeValues_;
  mira::platform::Color color_;
  float fontSize_ = -1;
  mira::platform::Size popoverContentSize_;
};

}  // namespace talvoreader
