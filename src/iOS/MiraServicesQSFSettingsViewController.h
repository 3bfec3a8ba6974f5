// The documents-streaming settings: the streaming switch, and while streaming is on the switch that
// lets it use the cellular network, each with its footer. The screen never stores the streaming
// state: it asks the services manager to change it and follows the state's notifications; while a
// change travels the streaming switch is disabled and its indicator turns. A change that needs a
// sign-in pushes the sign-in page and, once signed in, is asked again once. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "platform/uikit/Controls.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableViewCell.h"
#include "reader_ios_src/MiraServicesAccountViewController.h"

#define MIRA_SERVICES_QSF_SETTINGS_CONSTANTS(X)                                              \
  X(color, servicesQSFSettingsBackgroundColor, 241 / 255.0, 241 / 255.0, 241 / 255.0, 1.0)  \
  X(float, documentsStreamHeaderHeight, 25.0f)                                              \
  X(float, documentsStreamFooterHeight, 60.0f)                                              \
  X(float, cellularDataHeaderHeight, 20.0f)                                                 \
  X(float, cellularDataFooterHeight, 40.0f)                                                 \
  X(color, servicesQSFSettingsTableViewFooterColor, 0.6, 0.6, 0.6, 1.0)                     \
  X(float, servicesQSFSettingsTableViewFooterLabelFontSize, 14.0f)                          \
  X(float, footerLeftPadding, MiraServicesScreensOnTablet() ? 0.0f : 20.0f)                 \
  X(float, footerRightPadding, MiraServicesScreensOnTablet() ? 0.0f : 15.0f)
BB_DECLARE_CONSTANTS(MiraServicesQSFSettingsViewControllerConstants, MIRA_SERVICES_QSF_SETTINGS_CONSTANTS);

// The screen's one prototype cell ("QSFSettingsCellIdentifier"): a caption, a switch and an
// activity indicator.
class MiraServicesQSFSettingsCellView : public mira::ui::TableViewCell {
 public:
  enum CellType : int32_t { Streaming = 0, CellularData = 1 };
  using SwitchBlock = std::function<void(mira::ui::Switch*)>;

  explicit MiraServicesQSFSettingsCellView(const std::string& reuseIdentifier);
  ~MiraServicesQSFSettingsCellView() override;

  int32_t cellType() const { return cellType_; }
  // Stores the type and fills the cell for it. While a change travels the switch's enabled flag and
  // the indicator follow the status notifications only; a settled state frees the switch.
  void setCellType(int32_t type);
  void setSwitchBlock(SwitchBlock block) { switchBlock_ = std::move(block); }
  // The switch's action: hands the switch to the switch block.
  void switchToggled(mira::platform::Object* sender);
  void prepareForReuse() override;
  void layoutSubviews() override;

  mira::ui::Label* documentsStreamingSettingsLabel() const { return label_.get(); }
  mira::ui::Switch* documentsStreamingSettingsSwitch() const { return switch_.get(); }
  mira::ui::ActivityIndicatorView* documentsStreamingActivityIndicator() const { return indicator_.get(); }

 private:
  void removeStatusObserver();
  int32_t cellType_ = -1;
  SwitchBlock switchBlock_;
  bool targetAdded_ = false;
  mira::platform::Ref<mira::ui::Label> label_;
  mira::platform::Ref<mira::ui::Switch> switch_;
  mira::platform::Ref<mira::ui::ActivityIndicatorView> indicator_;
  mira::platform::Ref<mira::platform::Object> documentsStreamingStatusChangedNotificationObserver_;
};

class MiraServicesQSFSettingsViewController : public MiraBaseUITableViewController {
 public:
  static constexpr const char* kCell = "QSFSettingsCellIdentifier";

  MiraServicesQSFSettingsViewController();
  ~MiraServicesQSFSettingsViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  int numberOfSectionsInTableView(mira::ui::TableView&) override { return 2; }
  int numberOfRowsInSection(mira::ui::TableView&, int section) override;
  double heightForHeaderInSection(mira::ui::TableView&, int section) override;
  double heightForFooterInSection(mira::ui::TableView&, int section) override;
  mira::platform::Ref<mira::ui::View> viewForFooterInSection(mira::ui::TableView& tableView, int section) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                   mira::ui::IndexPath indexPath) override;

  // Asks the services to switch streaming to the switch's position.
  void documentsStreamingSwitchToggled(mira::ui::Switch* sender);
  // Stores the device's cellular-data preference; turned on, the waiting streaming uploads start.
  void cellularDataSwitchToggled(mira::ui::Switch* sender);

 private:
  static bool streamingEnabled();
  mira::platform::Ref<mira::platform::Object> qsfVisibilityChangedNotificationObserver_;
  mira::platform::Ref<mira::platform::Object> documentsStreamingStatusChangedObserver_;
};
