#include "app/MiraAppReader.h"

#include "app/MiraAppBundle.h"
#include "app/MiraAppDelegate.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Accessibility.h"

namespace talvoreader {

MiraAppReader::MiraAppReader() : MiraApp(app::ViewerResourceBundle()) {
  if (checkAppVersionChanged()) HandleFirstLaunchAfterUpdate();
}

MiraAppReader::~MiraAppReader() = default;

int MiraAppReader::getPreferredViewMode() {
  if (mira::ui::UIAccessibilityIsVoiceOverRunning()) return 2;
  return MiraApp::getPreferredViewMode();
}

std::string MiraAppReader::getAttachmentsDirectory() {
  const std::string temporary = mira::platform::FileManager::temporaryDirectory();
  const std::string sub = MiraAppDelegateConstants::attachmentsDownloadSubDir();
  if (temporary.empty() || sub.empty()) return {};
  return temporary + "/" + sub;
}

void MiraAppReader::HandleFirstLaunchAfterUpdate() {
  trackDeviceInfoIfAllowed();
  mira::platform::ApplicationDelegate* delegate = mira::platform::Application::shared().delegate();
  if (!delegate) return;
  auto* appDelegate = dynamic_cast<MiraAppDelegate*>(delegate);
  if (!appDelegate) MIRA_CONSISTENCY_FAILURE();
  appDelegate->handleFirstLaunchAfterUpdate();
}

}  // namespace talvoreader
