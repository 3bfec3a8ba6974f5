// The share menu of a file that is not a PDF file, presented from its preview: Share File (the file
// itself through the system share sheet, never to print), Share Link (a public link made by the
// services workflow, shared through the same sheet) and Open In (the file handed to another
// application). All three are always listed, for local and cloud files alike.
#pragma once

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraBaseMenu.h"
#include "platform/uikit/SharingControllers.h"
#include "reader_ios_src/MiraDocPreviewProtocol.h"

class MiraNonPDFDocumentShareMenu : public MiraBaseMenu, public mira::ui::DocumentInteractionControllerDelegate {
 public:
  // Builds the menu for the preview (a platform object adopting MiraDocPreviewProtocol), records
  // which kind of file is shared and presents the menu at the point of the view.
  template <class Preview>
  static mira::platform::Ref<MiraNonPDFDocumentShareMenu> presentAt(mira::platform::Point point, mira::ui::View* view,
                                                                    Preview* docController) {
    return presentAt(point, view, talvoreader::MiraWeakDocPreview(docController));
  }
  static mira::platform::Ref<MiraNonPDFDocumentShareMenu> presentAt(mira::platform::Point point, mira::ui::View* view,
                                                                    talvoreader::MiraWeakDocPreview docController);
  MiraNonPDFDocumentShareMenu(std::vector<mira::platform::Ref<mira::platform::Object>> itemDescriptions,
                              std::string title, talvoreader::MiraWeakDocPreview docController);
  ~MiraNonPDFDocumentShareMenu() override;

  // The preview whose file is shared, held weakly.
  talvoreader::MiraWeakDocPreview docController;
  // Made on the first Open In and retargeted at each one after it.
  mira::platform::Ref<mira::ui::DocumentInteractionController> docInteractionController;

  void shareFile(MiraCookie);
  void shareLink(MiraCookie);
  void openIn(MiraCookie);

  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  bool canPerformShareFile() const { return true; }
  bool canPerformShareLink() const { return true; }
  bool canPerformOpenIn() const { return true; }

  // Closes an Open In menu without animation.
  void forceDismissOpenIn();
  void willPresentOpenInMenu(mira::ui::DocumentInteractionController&) override;
  void didDismissOpenInMenu(mira::ui::DocumentInteractionController&) override;
  void didEndSendingToApplication(mira::ui::DocumentInteractionController&, const std::string&) override;

 private:
  mira::platform::Rect anchorRect() const;
  void stopObservingResignActive();
  mira::platform::Ref<mira::platform::Object> resignObserver_;
};
