// The help screen in the file browser's right pane: a short table of three entries. The handbook
// and What's New open in the in-app web page pushed onto the help screen's navigation controller;
// the support forum opens in the system's browser (an empty forum address opens nothing). The first
// time the screen comes into view after an installation or update, What's New opens by itself.
// The storyboard "MiraHelp" holds the screen inside the help navigation controllers of both devices
// (registerHelpStoryboard).
#pragma once

#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableViewCell.h"

#define MIRA_HELP_VIEW_CONTROLLER_CONSTANTS(X)               \
  X(float, helpTableViewFooterHeight, 50.0f)                 \
  X(float, helpTableViewFooterLabelInset, 50.0f)             \
  X(float, helpTableViewFooterLabelFontSize, 14.0f)          \
  X(color, footerLabelTextColor, 0.6, 0.6, 0.6, 1.0)         \
  X(string, whatsNewResource, "WN")                          \
  X(string, whatsNewExtension, "html")                       \
  X(string, supportForumAddress, "")
BB_DECLARE_CONSTANTS(MiraHelpViewControllerConstants, MIRA_HELP_VIEW_CONTROLLER_CONSTANTS);

class MiraHelpViewController : public MiraBaseUITableViewController {
 public:
  MiraHelpViewController();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  // The static table the storyboard gives: two entries, then the forum with its footer.
  int numberOfSectionsInTableView(mira::ui::TableView&) override { return 2; }
  int numberOfRowsInSection(mira::ui::TableView&, int section) override { return section == 0 ? 2 : 1; }
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView&,
                                                                   mira::ui::IndexPath indexPath) override;
  double heightForFooterInSection(mira::ui::TableView&, int section) override;
  mira::platform::Ref<mira::ui::View> viewForFooterInSection(mira::ui::TableView& tableView, int section) override;
  void didSelectRowAtIndexPath(mira::ui::TableView& tableView, mira::ui::IndexPath indexPath) override;

  // The storyboard's outlets.
  mira::ui::ImageView* handbookIcon() const { return handbookCell_->imageView(); }
  mira::ui::ImageView* whatsNewIcon() const { return whatsNewCell_->imageView(); }
  mira::ui::ImageView* supportForumIcon() const { return forumCell_->imageView(); }
  mira::ui::Label* handbookLabel() const { return handbookCell_->textLabel(); }
  mira::ui::Label* whatsNewLabel() const { return whatsNewCell_->textLabel(); }
  mira::ui::Label* supportForumLabel() const { return forumCell_->textLabel(); }
  MiraBaseNavigationItemStack* navigationItemStack() const { return navigationItemStack_.get(); }

  // The handbook's address: IDS_HANDBOOK_URL as it stands when it is a full address, otherwise the
  // bundled page of that name in the bundle's help folder; nullopt when neither forms a URL.
  static std::optional<mira::platform::URL> handbookURL();
  static std::optional<mira::platform::URL> handbookURLForAddress(const std::string& address);
  // The What's New page of the bundle (whatsNewResource.whatsNewExtension); nullopt without one.
  static std::optional<mira::platform::URL> whatsNewURL();

 private:
  mira::platform::Ref<mira::ui::TableViewCell> handbookCell_, whatsNewCell_, forumCell_;
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
};

// Registers the storyboard "MiraHelp": "helpNavigationControlleriPad" and
// "helpNavigationControlleriPhone", each a base navigation controller rooted at a help screen.
void registerHelpStoryboard();
