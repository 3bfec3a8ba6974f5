// The reader's application object, made once at launch over the viewer's resource bundle. Its
// constructor runs the first-launch-after-update handling when the stored application version
// differs from the bundle's (or none is stored yet), before the window exists.
#pragma once

#include <string>

#include "platform/foundation/Object.h"
#include "talvoreader/iOS/MiraApp.h"

class MiraShareMenu;

namespace talvoreader {

class MiraAppReader : public MiraApp {
 public:
  MiraAppReader();
  ~MiraAppReader() override;

  // Single page while VoiceOver runs; otherwise the stored view mode.
  int getPreferredViewMode() override;
  // The temporary directory's attachmentsDownloadSubDir; empty when no path can be formed.
  std::string getAttachmentsDirectory() override;
  // Through the share menu of the document's screen: the format choice, then the mail with the
  // prepared copy. Without a screen showing the document, the plain mail of the saved file.
  void emailDocument(QorDocument* document, const zq::String& mailToURL) override;

  // The device report when allowed, then the application delegate's handling (which must be a
  // MiraAppDelegate; without a delegate nothing more happens).
  static void HandleFirstLaunchAfterUpdate();

 protected:
  // The forms bar's height for the device and orientation now.
  double keyboardToolbarHeight() override;

 private:
  // The menu of the last mail request, kept while its format choice is open.
  mira::platform::Ref<MiraShareMenu> mailMenu_;
};

}  // namespace talvoreader
