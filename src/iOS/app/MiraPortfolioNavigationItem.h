// The portfolio browser's default navigation item: the share and services buttons for the
// portfolio file (neither in attachments mode), and the browser's title kept to the file's name
// when the loader gives the file a new one.
#pragma once

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"

class MiraPortfolioViewController;
class MiraShareMenu;

class MiraPortfolioNavigationItem : public MiraBaseNavigationItem {
 public:
  static constexpr const char* kShare = "share:";
  static constexpr const char* kServices = "services:";

  explicit MiraPortfolioNavigationItem(MiraPortfolioViewController* controller);
  ~MiraPortfolioNavigationItem() override;

  // The target controller; one of another class is a consistency stop.
  MiraPortfolioViewController* portfolioViewController() const;

  bool canPerformAction(const std::string& action) override;
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  void share(mira::platform::Object* sender);
  void services(mira::platform::Object* sender);
  // The notification's user info must be the file's new name.
  void fileNameChanged(const mira::platform::Value& newName);

  MiraBaseUIBarButtonItem* shareButton() const { return shareButton_.get(); }
  MiraBaseUIBarButtonItem* servicesButton() const { return servicesButton_.get(); }
  MiraShareMenu* shareMenu() const;
  mira::platform::Object* servicesMenu() const { return servicesMenu_.get(); }

 private:
  mira::platform::Ref<MiraBaseUIBarButtonItem> shareButton_, servicesButton_;
  mira::platform::Ref<mira::platform::Object> shareMenu_, servicesMenu_;
};
