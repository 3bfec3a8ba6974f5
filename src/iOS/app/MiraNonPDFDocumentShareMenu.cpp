/*
 * Offers three ways to pass on a document that is not a PDF: the file itself, a public link, or
 * another app. The static presentAt builds the entries, records the tap and shows a menu that
 * holds the document only weakly. Each handler therefore records its own event, then locks the
 * document and stops if it has gone. Opening in another app lasts longer than one call: the menu
 * keeps the interaction controller, acts as its delegate, and watches for the app losing focus
 * from the moment the list of apps is about to appear until it is dismissed.
 */
#include "app/MiraNonPDFDocumentShareMenu.h"

#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/View.h"
#include "reader_ios_src/MiraShareAction.h"
#include "strings/LocalizedString.h"

using mira::platform::make;
using mira::platform::Ref;

namespace {

constexpr const char* kNonPDF = "Non PDF";

// Wraps a member function so that an entry can be described before its menu exists: the target
// arrives as the delegate when the action runs. A delegate of another type, or null, fails the
// cast and nothing happens.
MiraCookieAction Action(void (MiraNonPDFDocumentShareMenu::*method)(MiraCookie)) {
  return [method](mira::platform::Object* delegate, MiraCookie cookie) {
    if (auto* menu = dynamic_cast<MiraNonPDFDocumentShareMenu*>(delegate)) (menu->*method)(cookie);
  };
}

}  // namespace

Ref<MiraNonPDFDocumentShareMenu> MiraNonPDFDocumentShareMenu::presentAt(mira::platform::Point point, mira::ui::View* view,
                                                                        talvoreader::MiraWeakDocPreview docController) {
  auto item = [](const char* label, const char* image, const char* highlighted,
                 void (MiraNonPDFDocumentShareMenu::*m)(MiraCookie), const char* selector) -> Ref<mira::platform::Object> {
    return MiraMenuItemDescription::menuItemDescription(talvoreader::QorGetLocalizedString(label), image, highlighted,
                                                        Action(m), selector);
  };
  std::vector<Ref<mira::platform::Object>> items = {
      item("IDS_SHARE_FILE_LABEL", "d_sharefile", "", &MiraNonPDFDocumentShareMenu::shareFile, "shareFile:"),
      item("IDS_SHARE_LINK_LABEL", "d_sharelink", "", &MiraNonPDFDocumentShareMenu::shareLink, "shareLink:"),
      item("IDS_OPEN_IN_STR", "d_openin", "d_openin", &MiraNonPDFDocumentShareMenu::openIn, "openIn:"),
  };
  // The lock has to come before docController is moved into the new menu below. A document that
  // has already gone is counted as local.
  const auto preview = docController.lock();
  const bool cloud = preview && SVServices::isCobaltfenFile(preview->filePath());
  QorAnalyticsReader::shared().track(cloud ? QorAnalyticsReader::shared().constants().get_SHARE_CLOUD_NON_PDF_FILE_BUTTON_TAPPED()
                                     : QorAnalyticsReader::shared().constants().get_SHARE_LOCAL_NON_PDF_FILE_BUTTON_TAPPED());
  auto menu = make<MiraNonPDFDocumentShareMenu>(
      std::move(items), talvoreader::QorGetLocalizedString("IDS_SHARE_COMMAND_LABEL"), std::move(docController));
  // The base class must be named here, because this class's own static presentAt hides the
  // inherited member of the same name.
  menu->MiraBaseMenu::presentAt(point, view, nullptr);
  return menu;
}

// In each initialiser the name outside the brackets is the member or base and the one inside is
// the parameter, so docController is moved from the argument into the field.
MiraNonPDFDocumentShareMenu::MiraNonPDFDocumentShareMenu(std::vector<Ref<mira::platform::Object>> itemDescriptions,
                                                         std::string title, talvoreader::MiraWeakDocPreview docController)
    : MiraBaseMenu(std::move(itemDescriptions), std::move(title)), docController(std::move(docController)) {}

// The delegate is cleared before the menu is dismissed, so the dismissal cannot call back into an
// object that is being destroyed.
MiraNonPDFDocumentShareMenu::~MiraNonPDFDocumentShareMenu() {
  stopObservingResignActive();
  if (docInteractionController) {
    docInteractionController->delegate = nullptr;
    docInteractionController->dismissMenuAnimated(false);
  }
}

// These strings must match the selectors given in presentAt, colon included. One that differs
// falls through to the base class's answer.
bool MiraNonPDFDocumentShareMenu::canPerformAction(const std::string& action, mira::platform::Object* sender) const {
  if (action == "shareFile:") return canPerformShareFile();
  if (action == "shareLink:") return canPerformShareLink();
  if (action == "openIn:") return canPerformOpenIn();
  return MiraBaseMenu::canPerformAction(action, sender);
}

// Bounds are in the view's own coordinates, which fits the callers, as they pass the same view
// along with the rectangle. Without a view the rectangle is empty.
mira::platform::Rect MiraNonPDFDocumentShareMenu::anchorRect() const {
  return spawningView ? spawningView->bounds() : mira::platform::Rect{};
}

void MiraNonPDFDocumentShareMenu::shareFile(MiraCookie) {
  QorAnalyticsReader::shared().track(QorAnalyticsReader::shared().constants().get_SHARE_NONPDF_FILE_MENU_TAPPED());
  const auto preview = docController.lock();
  if (!preview) return;
  // The local preview keeps the document alive while its path is read and the share call is made.
  MiraShareAction::shared().shareItems(
      {MiraShareServiceItem::initWithURL(mira::platform::URL::fileURLWithPath(preview->filePath()))}, {},
      {mira::ui::ActivityTypePrint}, anchorRect(), spawningView.get(), kNonPDF, "File");
}

void MiraNonPDFDocumentShareMenu::shareLink(MiraCookie) {
  QorAnalyticsReader::shared().track(QorAnalyticsReader::shared().constants().get_SHARE_NONPDF_LINK_MENU_TAPPED());
  const auto preview = docController.lock();
  if (!preview) return;
  // The block holds the menu until the workflow has answered.
  Ref<MiraNonPDFDocumentShareMenu> self(this);
  QorServicesManager::shared().initiateUploadAndCreatePublicLinkWorkflowForFile(
      preview->filePath(), preview->assetID(), nullptr, 0, std::nullopt,
      [self](const mira::platform::URL& publicLink, const std::string& assetID) {
        // The document is locked again because it may have been closed during the upload. If so,
        // the new asset ID is dropped but the link is still shared. Otherwise the stored ID goes
        // along with the next link request for this document.
        if (auto p = self->docController.lock()) p->setAssetID(assetID);
        MiraShareAction::shared().shareItems({MiraShareServiceItem::initWithURL(publicLink)}, {}, {},
                                             self->anchorRect(), self->spawningView.get(), kNonPDF, "Public Link");
      },
      nullptr);
}

void MiraNonPDFDocumentShareMenu::openIn(MiraCookie) {
  QorAnalyticsReader::shared().track(QorAnalyticsReader::shared().constants().get_OPEN_IN_NON_PDF_DOC());
  const auto preview = docController.lock();
  if (!preview) return;
  const std::string url = mira::platform::URL::fileURLWithPath(preview->filePath()).absoluteString();
  // The controller is a member because it has to outlive this call while its menu is on screen.
  // The first use creates it, and later ones just give it the document's current URL.
  if (docInteractionController) {
    docInteractionController->setURL(url);
  } else {
    docInteractionController = mira::ui::DocumentInteractionController::interactionControllerWithURL(url);
  }
  docInteractionController->delegate = this;
  // A false result means that no menu appeared, so the user gets an alert instead of a tap without
  // effect.
  if (!docInteractionController->presentOpenInMenuFromRect(anchorRect(), spawningView.get(), true))
    QorAlertView::showAlertWithTitle("", talvoreader::QorGetLocalizedString("IDS_OPEN_IN_FAILURE_STR"));
}

void MiraNonPDFDocumentShareMenu::forceDismissOpenIn() {
  if (docInteractionController) docInteractionController->dismissMenuAnimated(false);
}

void MiraNonPDFDocumentShareMenu::willPresentOpenInMenu(mira::ui::DocumentInteractionController&) {
  UIApplication_QorUtils::forceDismissPopovers();
  // Drops an earlier observer first. Overwriting its token would leave it registered with no way
  // to remove it.
  stopObservingResignActive();
  // The notification centre holds the block, so a strong reference in it would keep the menu alive
  // and its destructor, which unregisters the observer, would not run.
  mira::platform::Weak<MiraNonPDFDocumentShareMenu> weak(this);
  resignObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      mira::platform::Application::kWillResignActiveNotification, nullptr, [weak](const mira::platform::Notification&) {
        if (auto menu = weak.lock()) menu->forceDismissOpenIn();
      });
}

void MiraNonPDFDocumentShareMenu::didDismissOpenInMenu(mira::ui::DocumentInteractionController&) {
  stopObservingResignActive();
  UIApplication_QorUtils::forceDismissPopovers();
}

// Leaves the observer in place: removing it is left to the dismissal callback or the destructor.
void MiraNonPDFDocumentShareMenu::didEndSendingToApplication(mira::ui::DocumentInteractionController&,
                                                             const std::string&) {
  UIApplication_QorUtils::forceDismissPopovers();
}

// May be called repeatedly, since an empty token returns at once. The token is needed for the
// removal, so it is cleared last.
void MiraNonPDFDocumentShareMenu::stopObservingResignActive() {
  if (!resignObserver_) return;
  mira::platform::NotificationCenter::defaultCenter().removeObserver(resignObserver_.get());
  resignObserver_ = nullptr;
}
