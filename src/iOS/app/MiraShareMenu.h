// The open PDF's share menu: Share File (the document unchanged or a flattened copy, through the
// system share sheet), Share Link, Open In (a copy of the document) and Print (a flattened copy).
// Every flow prepares its file in a folder of its own and removes only that folder when it ends.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "BuildingBlocks/iOS/UIKit/MiraBaseMenu.h"
#include "app/MiraSharePreparation.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/SharingControllers.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"

class MiraDocumentViewControllerBase;

class MiraShareMenu : public MiraBaseMenu,
                      public mira::ui::DocumentInteractionControllerDelegate,
                      public mira::ui::PrintInteractionControllerDelegate {
 public:
  // The menu, presented at the point of the view for the document controller (never null).
  static mira::platform::Ref<MiraShareMenu> presentAt(mira::platform::Point point, mira::ui::View* view,
                                                      MiraDocumentViewControllerBase* docController);
  // The same for any document controller (the portfolio browser shares its portfolio file).
  static mira::platform::Ref<MiraShareMenu> presentAt(mira::platform::Point point, mira::ui::View* view,
                                                      talvoreader::MiraWeakDocController docController);
  MiraShareMenu(std::vector<mira::platform::Ref<mira::platform::Object>> itemDescriptions, std::string title);
  // A menu that is never presented: the application object's e-mail requests make one each.
  MiraShareMenu();
  ~MiraShareMenu() override;

  talvoreader::MiraWeakDocController docController;
  mira::platform::Ref<mira::ui::DocumentInteractionController> docInteractionController;

  void shareFile(MiraCookie);
  void shareLink(MiraCookie);
  void openIn(MiraCookie);
  void print(MiraCookie);
  void saveAs(MiraCookie) {}
  // E-mails the controller's document (or nothing when it is null): the format choice as for Share
  // File, then the mail composer with the prepared file attached under the document's file name,
  // addressed from the mailto URL (may be null). The prepared copy goes when the composer closes.
  void emailFileWithMailToURL(const mira::platform::URL* mailToURL, MiraDocumentViewControllerBase* docController);

  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  bool canPerformPrint() const;
  void presentAlertViewWithString(const std::string& text);

  // Open In.
  void willPresentOpenInMenu(mira::ui::DocumentInteractionController&) override;
  void didDismissOpenInMenu(mira::ui::DocumentInteractionController&) override;
  void didEndSendingToApplication(mira::ui::DocumentInteractionController&, const std::string&) override;
  void tidyUpDocumentInteractionController();
  void forceDismissOpenIn();
  // Print.
  void didFinishJob(mira::ui::PrintInteractionController&) override;

  // The files of the running Open In and print flows (tests read them).
  const std::optional<MiraPreparedFile>& openInFile() const { return openInFile_; }
  const std::optional<MiraPreparedFile>& printFile() const { return printFile_; }

 private:
  // Continues with 0 (unchanged) or 1 (flattened copy), at once or after the options sheet.
  void chooseFormat(std::function<void(int option)> continuation);
  // The open document prepared for this flow in the format chosen (0 a copy, 1 a flattened copy),
  // with the document's own path; nothing when the document is gone or the copy failed.
  std::optional<std::pair<MiraPreparedFile, std::string>> prepareChosenFormat(int option);
  mira::platform::Rect anchorRect() const;

  std::optional<MiraPreparedFile> openInFile_;
  std::optional<MiraPreparedFile> printFile_;
  mira::platform::Ref<mira::platform::Object> resignObserver_;
  mira::platform::Ref<mira::platform::Object> orientationObserver_;
  mira::platform::Ref<mira::platform::Timer> alertTimer_;
};
