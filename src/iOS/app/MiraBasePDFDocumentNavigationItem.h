// The five navigation-bar buttons every PDF toolbar shares (find, share, comments and tools,
// services, view modes; the folio button is never made) and, on tablets, the title that follows a
// cloud file whose local copy was swapped. Subclasses answer the actions of the buttons they show;
// reaching an action here is a consistency stop. Main thread only.
#pragma once

#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"

class MiraBasePDFDocumentNavigationItem : public MiraBaseNavigationItem {
 public:
  static constexpr const char* kMakeFolio = "makeFolio:";
  static constexpr const char* kServices = "services:";
  static constexpr const char* kViewMode = "viewMode:";
  static constexpr const char* kCommentsAndTools = "commentsAndTools:";
  static constexpr const char* kShare = "share:";
  static constexpr const char* kFind = "find:";

  // initWithTargetViewController: — the buttons in the order above and the cloud-swap observer. A
  // subclass's constructor runs updateButtonStates once it is complete.
  explicit MiraBasePDFDocumentNavigationItem(mira::ui::ViewController* controller);
  ~MiraBasePDFDocumentNavigationItem() override;

  // makeFolio: and services: no; view modes, comments, share and find yes; others the base's.
  bool canPerformAction(const std::string& action) override;
  virtual void updateButtonStates() {}
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  // A cloud file's local copy was swapped: on a tablet its new name (a string, when there is one)
  // becomes the controller's title.
  void fileNameChanged(const mira::platform::Value& newName);

  virtual void makeFolio(mira::platform::Object* sender);
  virtual void services(mira::platform::Object* sender);
  virtual void viewMode(mira::platform::Object* sender);
  virtual void commentsAndTools(mira::platform::Object* sender);
  virtual void share(mira::platform::Object* sender);
  virtual void find(mira::platform::Object* sender);

  MiraBaseUIBarButtonItem* makeFolioButton() const { return makeFolio_.get(); }
  MiraBaseUIBarButtonItem* servicesButton() const { return services_.get(); }
  MiraBaseUIBarButtonItem* viewModeButton() const { return viewMode_.get(); }
  MiraBaseUIBarButtonItem* commentsAndToolsButton() const { return commentsAndTools_.get(); }
  MiraBaseUIBarButtonItem* shareButton() const { return share_.get(); }
  MiraBaseUIBarButtonItem* findButton() const { return find_.get(); }

 protected:
  mira::platform::Ref<MiraBaseUIBarButtonItem> makeFolio_, services_, viewMode_, commentsAndTools_, share_, find_;
};
