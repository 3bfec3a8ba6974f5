// The preview's navigation item: which of share, create PDF and save to the cloud show (a file
// already rooted in the cloud store has no save button), what they do, the create-PDF coachmark,
// and following a file that has just been uploaded to the cloud store. Main thread only.
#pragma once

#include "app/MiraBaseDocPreviewNavigationItem.h"

class MiraCoachmark;
class MiraDocPreviewController;
class MiraPopoverViewReader;

class MiraDocPreviewNavigationItem : public MiraBaseDocPreviewNavigationItem {
 public:
  // The target must be a MiraDocPreviewController.
  explicit MiraDocPreviewNavigationItem(MiraDocPreviewController* controller);
  ~MiraDocPreviewNavigationItem() override;

  // Puts the buttons into the bar again: share, create PDF, save to the cloud.
  void setupNavigationBarButtonItems();
  bool canPerformAction(const std::string& action) override;
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  void didDisappear() override;

  void makeFolio(mira::ui::BarButtonItem* sender);
  void share(mira::ui::BarButtonItem* sender);
  void upload(mira::ui::BarButtonItem* sender);
  // Starts the create-PDF workflow for the previewed file.
  void startMakeFolio();
  // The scheduled show of the coachmark.
  void showCoachmark();
  // The previewed file was uploaded: its new local path comes as the notification's object.
  void swapWithFileAtPath(const mira::platform::Object* object);
  void signInCompleted();

  MiraDocPreviewController* docPreviewController() const;
  mira::platform::Object* shareMenu() const { return shareMenu_.get(); }
  mira::platform::Object* makeFolioMenu() const { return makeFolioMenu_.get(); }
  MiraPopoverViewReader* coachmarkView() const;

 private:
  mira::platform::Ref<mira::platform::Object> shareMenu_, makeFolioMenu_;
  mira::platform::Ref<MiraCoachmark> coachmark_;
};

// The share menu of a file that is not a PDF, presented from the preview's share button.
mira::platform::Ref<mira::platform::Object> presentNonPDFShareMenu(mira::platform::Point point, mira::ui::View* view,
                                                                   MiraDocPreviewController* preview);
