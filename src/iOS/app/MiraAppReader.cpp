/*
 * Ties the shared application object to this app's delegate and document screens. Construction
 * compares versions and passes an update on to the delegate, so the delegate must already be set
 * for its part to run. A mail request searches the navigation stack for the document's screen,
 * while the other overrides answer simple queries for the view mode, attachment path and toolbar
 * height.
 */
#include "app/MiraAppReader.h"

#include "app/MiraAppBundle.h"
#include "app/MiraAppDelegate.h"
#include "app/MiraAppDelegate_SplitView.h"
#include "app/MiraDocumentNavigationController.h"
#include "app/MiraRootViewController.h"
#include "app/MiraShareMenu.h"
#include "forms_ui/MiraKeyboardToolbar.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "talvoreader/QorDocViewManager.h"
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
  // Asked afresh on each call and never written back, so the stored mode applies again once
  // VoiceOver stops.
  if (mira::ui::UIAccessibilityIsVoiceOverRunning()) return 2;
  return MiraApp::getPreferredViewMode();
}

std::string MiraAppReader::getAttachmentsDirectory() {
  const std::string temporary = mira::platform::FileManager::temporaryDirectory();
  const std::string sub = MiraAppDelegateConstants::attachmentsDownloadSubDir();
  // An empty first part would give a path at the file system root, an empty second one the
  // temporary directory itself; "/tmp" and "att" give "/tmp/att".
  if (temporary.empty() || sub.empty()) return {};
  return temporary + "/" + sub;
}

void MiraAppReader::emailDocument(QorDocument* document, const zq::String& mailToURL) {
  MiraDocumentViewControllerBase* screen = nullptr;
  auto* delegate = dynamic_cast<MiraAppDelegate_SplitView*>(mira::platform::Application::shared().delegate());
  // The loop runs on after a match, so of several screens showing this document the one nearest
  // the top of the stack wins.
  if (document && delegate && delegate->rootViewController())
    for (mira::ui::ViewController* c : delegate->rootViewController()->document()->viewControllers())
      if (auto* s = dynamic_cast<MiraDocumentViewControllerBase*>(c);
          s && s->hasDocViewManager() && s->docViewManager()->getDocument() == document)
        screen = s;
  if (!screen) return MiraApp::emailDocument(document, mailToURL);
  const auto mailTo = mira::platform::URL::URLWithString(mailToURL.view());
  mailMenu_ = mira::platform::make<MiraShareMenu>();
  mailMenu_->emailFileWithMailToURL(mailTo ? &*mailTo : nullptr, screen);
}

void MiraAppReader::HandleFirstLaunchAfterUpdate() {
  // Runs before the delegate checks, so the report does not depend on a delegate being set.
  trackDeviceInfoIfAllowed();
  mira::platform::ApplicationDelegate* delegate = mira::platform::Application::shared().delegate();
  if (!delegate) return;
  auto* appDelegate = dynamic_cast<MiraAppDelegate*>(delegate);
  if (!appDelegate) MIRA_CONSISTENCY_FAILURE();
  appDelegate->handleFirstLaunchAfterUpdate();
}

double MiraAppReader::keyboardToolbarHeight() { return MiraKeyboardToolbar::toolbarHeight(); }

}  // namespace talvoreader
