// The share options sheet: before a PDF is shared the user picks the document unchanged (0) or a
// flattened copy (1). Choosing dismisses the sheet and then calls the completion with the option;
// Cancel closes it and calls nothing. Each row is a MiraShareDocOptionCellView with an icon, a
// title and an explanation; both rows are as tall as the longer explanation needs.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraSimpleNavigationItem.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"
#include "reader_ios_src/MiraBaseModalViewController.h"

class MiraBaseNavigationItemStack;
namespace mira::ui {
class ImageView;
class Label;
class TextView;
}  // namespace mira::ui

#define MIRA_SHARE_DOC_OPTION_CELL_VIEW_CONSTANTS(X) \
  X(color, docOptionDetailTextColor, 0.6, 0.6, 0.6, 1.0)
BB_DECLARE_CONSTANTS(MiraShareDocOptionCellViewConstants, MIRA_SHARE_DOC_OPTION_CELL_VIEW_CONSTANTS);

#define MIRA_SHARE_DOCUMENT_VIEW_CONTROLLER_CONSTANTS(X) \
  X(float, controllerHeight, 330.0f)                     \
  X(float, controllerWidth, 540.0f)                      \
  X(float, paddingBetweenViews, 4.0f)                    \
  X(float, titleLabelHeight, 21.0f)                      \
  X(float, detailTextViewLeftPadding, 84.0f)             \
  X(float, detailTextViewRightPadding, 14.0f)            \
  X(float, labelVerticalPadding, 15.0f)                  \
  X(float, detailTextViewFontSize, 14.0f)                \
  X(float, cellContentDelta, 1.0f)
BB_DECLARE_CONSTANTS(MiraShareDocumentViewControllerConstants, MIRA_SHARE_DOCUMENT_VIEW_CONTROLLER_CONSTANTS);

// A row of the sheet: icon, title and explanation; the explanation turns white while highlighted.
class MiraShareDocOptionCellView : public mira::ui::TableViewCell {
 public:
  explicit MiraShareDocOptionCellView(std::string reuseIdentifier);
  mira::ui::ImageView* iconView() const { return iconView_.get(); }
  mira::ui::Label* docOptionLabel() const { return docOptionLabel_.get(); }
  mira::ui::TextView* docOptionDetailTextView() const { return docOptionDetailTextView_.get(); }
  void setHighlighted(bool highlighted, bool animated = false) override;
  void layoutSubviews() override;

 private:
  mira::platform::Ref<mira::ui::ImageView> iconView_;
  mira::platform::Ref<mira::ui::Label> docOptionLabel_;
  mira::platform::Ref<mira::ui::TextView> docOptionDetailTextView_;
};

class MiraShareDocumentViewController : public MiraBaseModalViewController,
                                        public mira::ui::TableViewDataSource,
                                        public mira::ui::TableViewDelegate,
                                        public MiraSimpleNavigationItemProtocol {
 public:
  enum Option : int { kShareOriginal = 0, kShareFlattenedCopy = 1 };
  using Completion = std::function<void(int option)>;

  static mira::platform::Ref<MiraShareDocumentViewController> presentViewControllerWithFilePath(
      const std::string& path, Completion completion);
  MiraShareDocumentViewController(const std::string& path, Completion completion);
  ~MiraShareDocumentViewController() override;

  static std::optional<std::string> titleForDocOption(int option);
  static std::optional<std::string> detailTextForDocOption(int option);
  static std::optional<std::string> imageIconNameForDocOption(int option);
  // The height of both rows for the sheet's current width.
  double rowHeight();

  mira::ui::TableView* shareOptionsTableView() const { return tableView_.get(); }
  Completion completionBlock;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Table.
  int numberOfRowsInSection(mira::ui::TableView&, int section) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView&,
                                                                     mira::ui::IndexPath indexPath) override;
  std::optional<std::string> titleForHeaderInSection(mira::ui::TableView&, int section) override;
  double heightForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) override;

  // Navigation item.
  void cancelButtonTapped() override;
  std::string navigationItemTitle() override;
  std::string navigationItemAccessibilityHint() override;
  bool showsCancelButton() override { return true; }
  bool showsBackButton() override { return false; }
  bool showsFileBrowserToggleButton() override { return false; }

 private:
  mira::platform::Ref<mira::ui::TableView> tableView_;
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
};
