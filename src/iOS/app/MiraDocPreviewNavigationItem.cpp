/*
 * Puts share, create PDF and save to the cloud into the preview's bar and turns a tap on each into
 * a menu, a workflow or an alert. performBarButtonAction routes the action string to makeFolio,
 * share or upload, which ask the preview controller for its path and asset id at that moment and
 * so follow a file swapped in meanwhile. The constructor also registers two notification observers
 * and schedules the coachmark; their callbacks hold the item weakly, and the destructor cancels
 * the one and removes the others. An upload notification swaps the previewed file first and then
 * sets the buttons again.
 */
#include "app/MiraDocPreviewNavigationItem.h"

#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "reader_ios_src/MiraServicesMenu.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraCoachmark.h"
#include "app/MiraDocPreviewController.h"
#include "app/MiraNonPDFDocumentShareMenu.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/QorBookmarkUtils.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorPrefs.h"

using mira::platform::Ref;

namespace {

// Null for a null sender and for a bar button that is not of the app's own class, since the cast
// fails for both; callers then present without a view.
mira::ui::View* ButtonView(mira::ui::BarButtonItem* sender) {
  auto* button = dynamic_cast<MiraBaseUIBarButtonItem*>(sender);
  return button ? button->viewElement() : nullptr;
}

// The bottom centre of a button's view, where its menus hang.
mira::platform::Point BottomCentre(mira::ui::View* view) {
  // The point is in the view's own coordinates, as it is taken from the bounds: a view 44 wide and
  // 30 high gives {22, 30}.
  if (!view) return {};
  const mira::platform::Rect b = view->bounds();
  return {b.size.width / 2, b.size.height};
}

// A cloud asset id, none when it is missing or empty.
std::optional<std::string> OptionalAssetID(const std::optional<std::string>& assetID) {
  return assetID && !assetID->empty() ? assetID : std::nullopt;
}

}  // namespace

Ref<mira::platform::Object> presentNonPDFShareMenu(mira::platform::Point point, mira::ui::View* view,
                                                   MiraDocPreviewController* preview) {
  // share passes docPreviewController() straight in, and that can be null; no menu is made then.
  if (!preview) return nullptr;
  return MiraNonPDFDocumentShareMenu::presentAt(point, view, preview);
}

MiraDocPreviewNavigationItem::MiraDocPreviewNavigationItem(MiraDocPreviewController* controller)
    : MiraBaseDocPreviewNavigationItem(controller) {
  // The setup stops on a missing button, so the base class must have made all three before this
  // body runs.
  setupNavigationBarButtonItems();

  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // A strong capture could keep the item alive for as long as an observer stays registered, and
  // then the destructor that removes the observers would not run.
  mira::platform::Weak<MiraDocPreviewNavigationItem> weak(this);
  center.addObserver(this, QorServicesManager::notificationNonPDFFileUploadedToCobaltfen(), nullptr,
                     [weak](const mira::platform::Notification& n) {
                       if (auto self = weak.lock()) self->swapWithFileAtPath(n.object.get());
                     });
  center.addObserver(this, SVServicesAuthManager::notificationNBXSignedIn(), nullptr,
                     [weak](const mira::platform::Notification&) {
                       if (auto self = weak.lock()) self->signInCompleted();
                     });

  MiraCoachmark::Settings settings;
  settings.textKey = "IDS_MAKE_FOLIO_COACHMARK_STR";
  settings.count = [] { return talvoreader::QorPrefs::shared().get_makeFolioCoachmarkCount(); };
  settings.setCount = [](int32_t n) { talvoreader::QorPrefs::shared().set_makeFolioCoachmarkCount(n); };
  settings.buttonView = [weak]() -> mira::ui::View* {
    auto self = weak.lock();
    mira::ui::View* view = self ? self->makeFolioButton_->viewElement() : nullptr;
    // The bar may still owe its layout after the push: the hint points at where the button stands.
    if (view && view->window()) view->window()->layoutIfNeeded();
    return view;
  };
  // A tap on the hint starts the workflow directly, without the signed-in check and the menu that
  // makeFolio puts before it.
  settings.tapped = [weak] {
    auto self = weak.lock();
    if (!self) return;
    talvoreader::QorPrefs::shared().set_wasMakeFolioCoachmarkTapped(true);
    QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
    analytics.track(analytics.constants().get_MKFL_NONPDF_VIEW_COACHMARK_TAPPED());
    self->startMakeFolio();
  };
  coachmark_ = mira::platform::make<MiraCoachmark>(coachmarkDelegate(), std::move(settings));
  coachmark_->schedule();

  // swapWithFileAtPath sets this title again, under the same tablet condition, when the file
  // changes.
  if (UIApplication_QorUtils::isTablet()) title = controller->fileName();
}

MiraDocPreviewNavigationItem::~MiraDocPreviewNavigationItem() {
  // A show may still be scheduled; it is called off before the item it points into goes away.
  if (coachmark_) coachmark_->cancel();
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

MiraDocPreviewController* MiraDocPreviewNavigationItem::docPreviewController() const {
  mira::ui::ViewController* c = controller();
  // No controller is an ordinary case, and callers answer it by doing nothing. A controller of
  // another class is a programming error and stops here, so a null result has just the one
  // meaning.
  if (!c) return nullptr;
  auto* preview = dynamic_cast<MiraDocPreviewController*>(c);
  if (!preview) MIRA_CONSISTENCY_FAILURE();
  return preview;
}

MiraPopoverViewReader* MiraDocPreviewNavigationItem::coachmarkView() const {
  return coachmark_ ? coachmark_->coachmarkView() : nullptr;
}

void MiraDocPreviewNavigationItem::setupNavigationBarButtonItems() {
  // Runs again after a swap, because the answer of canPerformAction for the upload action depends
  // on the path and asset id of the current file.
  if (!makeFolioButton_ || !shareButton_ || !saveToCloudButton_) MIRA_CONSISTENCY_FAILURE();
  setRightBarButtonItems({shareButton_, makeFolioButton_, saveToCloudButton_}, {}, std::nullopt,
                         MiraToolbarItemsAlignmentDistributed, false);
  customToolbarItemsAlignment = MiraToolbarItemsAlignmentDistributed;
}

bool MiraDocPreviewNavigationItem::canPerformAction(const std::string& action) {
  if (action == kMakeFolio || action == kShare) return true;
  if (action == kUpload) {
    MiraDocPreviewController* preview = docPreviewController();
    // With no preview to ask, the action stays allowed; upload returns early in that case.
    if (!preview) return true;
    // Both conditions must hold to refuse the upload: a cloud file's path and a rooted asset. A
    // local file is allowed on the path test alone, without asking the cache manager.
    return !(SVServices::isCobaltfenFile(preview->filePath()) &&
             QorCobaltfenCacheManager::shared().isRootedAssetWithAssetID(preview->assetID().value_or("")));
  }
  return MiraBaseDocPreviewNavigationItem::canPerformAction(action);
}

void MiraDocPreviewNavigationItem::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) {
  if (action == kMakeFolio) return makeFolio(&sender);
  if (action == kShare) return share(&sender);
  if (action == kUpload) return upload(&sender);
  MiraBaseDocPreviewNavigationItem::performBarButtonAction(action, sender);
}

void MiraDocPreviewNavigationItem::didDisappear() {
  // Keeps a hint that is still waiting from coming up after the preview has left the screen.
  if (coachmark_) coachmark_->cancel();
}

void MiraDocPreviewNavigationItem::startMakeFolio() {
  MiraDocPreviewController* preview = docPreviewController();
  if (!preview) return;
  QorServicesManager::shared().initiateMakefolioWorkflowForFile(preview->filePath(), OptionalAssetID(preview->assetID()),
                                                                true, true, nullptr);
}

void MiraDocPreviewNavigationItem::makeFolio(mira::ui::BarButtonItem* sender) {
  MiraDocPreviewController* preview = docPreviewController();
  if (!preview) return;
  // Signed in, the button opens a menu, kept in makeFolioMenu_ until the next one replaces it.
  // Signed out, there is no menu: the tap is tracked and the workflow starts at once.
  if (SVServicesAuthManager::shared().isSignedIn()) {
    mira::ui::View* view = ButtonView(sender);
    makeFolioMenu_ = MiraMakeFolioMenu::presentAt(BottomCentre(view), view, preview->filePath(),
                                                  OptionalAssetID(preview->assetID()));
    return;
  }
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  analytics.track(analytics.constants().get_MKFL_NONPDF_VIEW_BUTTON_TAPPED());
  startMakeFolio();
}

void MiraDocPreviewNavigationItem::share(mira::ui::BarButtonItem* sender) {
  mira::ui::View* view = ButtonView(sender);
  shareMenu_ = presentNonPDFShareMenu(BottomCentre(view), view, docPreviewController());
}

void MiraDocPreviewNavigationItem::upload(mira::ui::BarButtonItem*) {
  MiraDocPreviewController* preview = docPreviewController();
  if (!preview) return;
  const std::string path = preview->filePath();
  const std::optional<std::string> assetID = OptionalAssetID(preview->assetID());
  // The same rule as in canPerformAction, tested again at the tap because the file can become
  // rooted after the buttons were set. An asset without an id counts as not rooted and goes on to
  // the upload.
  const bool rooted = assetID && QorCobaltfenCacheManager::shared().isRootedAssetWithAssetID(*assetID);
  if (SVServices::isCobaltfenFile(path) && rooted) {
    QorAlertView::showAlertWithTitle("", talvoreader::QorGetLocalizedString("IDS_CLOUD_UPLOAD_ALREADY_UPLOADED_ERROR"));
    return;
  }
  QorServicesManager::shared().initiateUploadWorkflowForOpenedFile(
      path, assetID, nullptr, 0, QorBookmarkUtils::shared().userBookmarksJSONStringForFile(path), nullptr,
      nullptr);
}

void MiraDocPreviewNavigationItem::swapWithFileAtPath(const mira::platform::Object* object) {
  // The cast gives null for a missing object as well as for one of another class, so either stops
  // here.
  auto* uploaded = dynamic_cast<const QorServicesUploadedFilePath*>(object);
  if (!uploaded) MIRA_CONSISTENCY_FAILURE();
  MiraDocPreviewController* preview = docPreviewController();
  if (!preview) return;
  preview->swapWithFileAtPath(uploaded->path());
  // The name is read after the swap, so the screen and the bar both get the new file's name.
  if (UIApplication_QorUtils::isTablet()) {
    preview->setTitle(preview->fileName());
    title = preview->fileName();
  }
  setupNavigationBarButtonItems();
}

void MiraDocPreviewNavigationItem::signInCompleted() {
  // Sign-in is followed once: just this observer goes, while the one for uploaded files stays
  // until the destructor.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this, SVServicesAuthManager::notificationNBXSignedIn());
}
