// The account screen of the services area: the three online services, the documents-streaming row
// while the streaming interface is offered, the sign-in row with its footer while nobody is signed
// in, and the account row (the stored e-mail address) with the sign-out row while someone is. Each
// appearance checks the stored sign-in with the services; the first one covers the screen with the
// progress page meanwhile. On a tablet the navigation controller's root is the container, which
// embeds the table and carries the progress page; on a phone the table is the root.
//
// The storyboard "MiraServicesAccount" (registerServicesAccountStoryboard) holds both navigation
// controllers, the container, the table and the streaming settings screen, which the segues
// "qsfSettingsiPadSegue" and "qsfSettingsiPhoneSegue" push from the streaming row. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraSimpleNavigationItem.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableViewCell.h"

// Whether the application runs on a tablet: the device-dependent defaults of the services screens'
// constants are decided at each read.
bool MiraServicesScreensOnTablet();

#define MIRA_SERVICES_ACCOUNT_CONSTANTS(X)                                                    \
  X(float, servicesAccountServiceListCellHeight, 80.0f)                                       \
  X(float, servicesAccountServiceListHeaderHeight, 56.0f)                                     \
  X(float, servicesAccountSignInOutCellHeight, 40.0f)                                         \
  X(float, servicesAccountSeparatorLeftInset, 50.0f)                                          \
  X(color, servicesAccountBackgroundColor, 241 / 255.0, 241 / 255.0, 241 / 255.0, 1.0)        \
  X(float, servicesAccountHeaderLabelFontSize, 14.0f)                                         \
  X(float, serviceAccountHeaderHeight, 24.0f)                                                 \
  X(float, serviceAccountQSFCellHeaderHeight, 24.0f)                                          \
  X(float, serviceAccountQSFCellFooterHeight, 70.0f)                                          \
  X(float, serviceAccountSignInCellFooterHeight, 36.0f)                                       \
  X(float, serviceAccountQSFCellFooterLeftPadding, MiraServicesScreensOnTablet() ? 0.0f : 14.0f) \
  X(float, serviceAccountTableViewFooterLabelFontSize, 14.0f)                                 \
  X(color, footerLabelTextColor, 0.6, 0.6, 0.6, 1.0)
BB_DECLARE_CONSTANTS(MiraServicesAccountViewControllerConstants, MIRA_SERVICES_ACCOUNT_CONSTANTS);

// The cell of a service row ("myAccountCellView"): icon, title and description.
class MiraMyAccountCellView : public mira::ui::TableViewCell {
 public:
  explicit MiraMyAccountCellView(const std::string& reuseIdentifier);
  mira::ui::Label* serviceLabel() const { return serviceLabel_.get(); }
  mira::ui::Label* serviceDescriptionLabel() const { return serviceDescriptionLabel_.get(); }
  mira::ui::ImageView* serviceIcon() const { return serviceIcon_.get(); }
  // The line a tablet draws under the row (nullptr when the row has none).
  mira::ui::View* separatorLine() const { return separatorLine_.get(); }
  void setSeparatorLine(mira::platform::Ref<mira::ui::View> line);
  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  mira::platform::Ref<mira::ui::Label> serviceLabel_, serviceDescriptionLabel_;
  mira::platform::Ref<mira::ui::ImageView> serviceIcon_;
  mira::platform::Ref<mira::ui::View> separatorLine_;
};

// The cell of the documents-streaming row ("QSFCellIdentifier"): the feature's name and whether it
// is on, following the streaming state's notifications.
class MiraServicesAccountQSFCellView : public mira::ui::TableViewCell {
 public:
  explicit MiraServicesAccountQSFCellView(const std::string& reuseIdentifier);
  ~MiraServicesAccountQSFCellView() override;
  void awakeFromNib();
  // On for the states enabled and disabling, off for enabling and disabled.
  void updateStatusLabel();
  mira::ui::Label* documentsStreamLabel() const { return documentsStreamLabel_.get(); }
  mira::ui::Label* documentsStreamStatusLabel() const { return documentsStreamStatusLabel_.get(); }
  void layoutSubviews() override;

 private:
  mira::platform::Ref<mira::ui::Label> documentsStreamLabel_, documentsStreamStatusLabel_;
  mira::platform::Ref<mira::platform::Object> documentsStreamingStatusChangedNotificationObserver_;
};

class MiraServicesAccountViewController : public MiraBaseUITableViewController,
                                          public MiraSimpleNavigationItemProtocol,
                                          public MiraProgressCancelRequestProtocol {
 public:
  // The sections, always in this order.
  enum Section : int { Services = 0, DocumentsStreaming = 1, SignIn = 2, Account = 3, SignOut = 4 };
  static constexpr const char* kServiceCell = "myAccountCellView";
  static constexpr const char* kQSFCell = "QSFCellIdentifier";
  static constexpr const char* kDefaultCell = "defaultStyleCellIdentifier";
  static constexpr const char* kUserIDCell = "servicesUserIDCell";
  static constexpr const char* kSettingsSegueTablet = "qsfSettingsiPadSegue";
  static constexpr const char* kSettingsSeguePhone = "qsfSettingsiPhoneSegue";

  MiraServicesAccountViewController();
  ~MiraServicesAccountViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  bool shouldShowDocumentsStream();
  void signedIn();
  void signedOut();
  void validateUserCredentials();
  // The services table: a number outside 0 to 2 is a consistency stop for the title and nothing
  // for the others.
  std::string titleForService(int32_t service);
  std::optional<std::string> detailTextForService(int32_t service);
  mira::platform::Ref<mira::platform::Image> imageIconForService(int32_t service);
  void showSignOutConfirmation();
  void showProgressController();
  void dismissProgressController();
  // Shows the streaming settings screen for the segue's identifier.
  void performSegueWithIdentifier(const std::string& identifier, mira::platform::Object* sender);

  MiraProgressViewController* progressController() const { return progressController_.get(); }
  MiraBaseNavigationItemStack* navigationItemStack() const { return navigationItemStack_.get(); }
  bool viewAppearedOnce() const { return viewAppearedOnce_; }

  // MiraSimpleNavigationItemProtocol
  void cancelButtonTapped() override {}
  std::string navigationItemTitle() override;
  std::string navigationItemAccessibilityHint() override;
  bool showsCancelButton() override { return false; }
  bool showsBackButton() override { return false; }
  bool showsFileBrowserToggleButton() override { return true; }

  // The table.
  int numberOfSectionsInTableView(mira::ui::TableView&) override { return 5; }
  int numberOfRowsInSection(mira::ui::TableView&, int section) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                   mira::ui::IndexPath indexPath) override;
  std::optional<std::string> titleForHeaderInSection(mira::ui::TableView&, int section) override;
  mira::platform::Ref<mira::ui::View> viewForHeaderInSection(mira::ui::TableView& tableView, int section) override;
  mira::platform::Ref<mira::ui::View> viewForFooterInSection(mira::ui::TableView& tableView, int section) override;
  double heightForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) override;
  double heightForHeaderInSection(mira::ui::TableView&, int section) override;
  double heightForFooterInSection(mira::ui::TableView&, int section) override;
  bool shouldHighlightRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;

 private:
  mira::platform::Ref<mira::ui::View> footerWithText(mira::ui::TableView& tableView, double height, const std::string& text,
                                                     int lines);
  mira::platform::Ref<MiraProgressViewController> progressController_;
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  bool viewAppearedOnce_ = false;
  std::vector<mira::platform::Ref<mira::platform::Object>> observers_;
  // The export formats the conversion service lists, as it names them; empty until fetched.
  std::vector<std::string> exportFormatNames_;
  void fetchExportFormats();
};

// The tablet's root: the account table embedded as a child, and the owner of its progress page.
class MiraServicesAccountContainerViewController : public MiraBaseUIViewController,
                                                   public MiraProgressCancelRequestProtocol {
 public:
  MiraServicesAccountContainerViewController();
  void viewDidLoad() override;
  MiraServicesAccountViewController* accountViewController() const { return account_.get(); }

 private:
  mira::platform::Ref<MiraServicesAccountViewController> account_;
};

// Registers the storyboard "MiraServicesAccount": the navigation controllers
// "servicesAccountNavigationControlleriPad" (rooted at the container) and
// "servicesAccountNavigationControlleriPhone" (rooted at the table), and the settings screen
// "MiraServicesQSFSettingsViewController" the segues show.
void registerServicesAccountStoryboard();
