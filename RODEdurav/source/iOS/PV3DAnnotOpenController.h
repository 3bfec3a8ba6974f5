// Offers an exported 3D file to other applications through the Open In menu from the middle of the
// root view, and deletes the file when the menu is dismissed or the file has been handed over (or
// at once when no menu can be shown). While its menu is up the controller keeps itself alive.
#pragma once

#include <string>

#include "platform/foundation/Object.h"
#include "platform/uikit/SharingControllers.h"

class PV3DAnnotOpenController : public mira::platform::Object, public mira::ui::DocumentInteractionControllerDelegate {
 public:
  // The entry of the 3D handler: a statically launched controller previewing the file.
  static void launchDocumentAtPath(const std::string& path);

  explicit PV3DAnnotOpenController(bool launchedStatically) : launchedStatically_(launchedStatically) {}
  ~PV3DAnnotOpenController() override;

  // Only ".prc" and ".u3d" files (any case) are offered; others are neither offered nor deleted.
  void previewTempDocumentAtPath(const std::string& path);
  // Deletes the file (errors are ignored).
  void cleanUpCache();
  // Deletes the file and lets the controller go.
  void cleanUp();

  void didEndSendingToApplication(mira::ui::DocumentInteractionController&, const std::string&) override;
  void didDismissOpenInMenu(mira::ui::DocumentInteractionController&) override;

  const std::string& url() const { return url_; }
  bool launchedStatically() const { return launchedStatically_; }
  PV3DAnnotOpenController* retainedSelf() const { return retainedSelf_.get(); }
  mira::ui::DocumentInteractionController* docInteractionController() const { return docInteractionController_.get(); }

 private:
  mira::platform::Ref<mira::ui::DocumentInteractionController> docInteractionController_;
  std::string url_;
  bool launchedStatically_;
  mira::platform::Ref<PV3DAnnotOpenController> retainedSelf_;
};
