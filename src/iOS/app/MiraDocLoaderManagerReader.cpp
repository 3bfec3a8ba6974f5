#include "app/MiraDocLoaderManagerReader.h"

#include <algorithm>

#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraStandardSecurityViewController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraDocLoaderControllerBase.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "reader_ios_src/MiraUserBookmarkManager.h"
#include "reader_ios_src/QorBookmarkUtils.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "strings/LocalizedString.h"
#include "strings/QorString.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorJavaScript.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/iOS/MiraApp.h"

BB_DEFINE_CONSTANTS_CLASS(MiraDocLoaderControllerReaderNotifications)
#define BB_CONSTANTS_CLASS MiraDocLoaderControllerReaderNotifications
MIRADOCLOADERCONTROLLERREADERNOTIFICATIONS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace talvoreader {

namespace {

std::vector<MiraDocLoaderManagerReader*>& registry() {
  static std::vector<MiraDocLoaderManagerReader*> open;
  return open;
}

// A transient copy (an extracted attachment, say) is neither a recent file nor a cloud document.
bool IsTemporaryPath(const std::string& path) { return mira::platform::FileManager::isTransientPath(path); }

std::string LastPathComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const std::vector<MiraDocLoaderManagerReader*>& MiraDocLoaderManagerReader::openDocumentRegistry() { return registry(); }

MiraDocLoaderManagerReader::MiraDocLoaderManagerReader(const zq::String& filePath, const std::string& cobaltfenAssetID,
                                                       MiraDocLoaderControllerBase* loaderController,
                                                       uint32_t openOptions)
    : MiraDocLoaderManager(filePath, cobaltfenAssetID, loaderController, openOptions) {
  // The document on screen until now is saved and set aside before this one starts to load.
  if (!registry().empty()) registry().back()->setDocumentState(kDocumentStateInactive);
  registry().push_back(this);
  requestOpen();
  QorJavaScript::prepareEngine(getDocument());
}

MiraDocLoaderManagerReader::~MiraDocLoaderManagerReader() {
  // Normally gone already, at the close; never left behind as a dangling entry.
  removeFromRegistry();
  removeSpareCopy();
}

void MiraDocLoaderManagerReader::removeFromRegistry() {
  auto& open = registry();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void MiraDocLoaderManagerReader::portfolioLoaded(QorDocument* document) {
  const std::string path(getFilePath().view());
  if (!IsTemporaryPath(path)) {
    const std::string asset(getCobaltfenAssetID().view());
    const std::optional<std::string> assetID = asset.empty() ? std::nullopt : std::optional(asset);
    QorRecentFilesManager::shared().addFileWithPath(path, assetID);
    QorServicesManager::shared().addFileToRecentFiles(path, assetID, nullptr);
  }
  MiraDocLoaderManager::portfolioLoaded(document);
}

void MiraDocLoaderManagerReader::documentLoadFailed(QorDocument* document) {
  mira::ui::NavigationController* nav = nullptr;
  if (mira::ui::ViewController* shown = docViewController()) nav = shown->navigationController();
  if (!nav)
    if (MiraDocLoaderControllerBase* loading = loaderController()) nav = loading->navigationController();
  if (nav) nav->popViewControllerAnimated(true);
  MiraDocLoaderManager::documentLoadFailed(document);
}

void MiraDocLoaderManagerReader::setDocumentState(DocumentState state) {
  const bool changed = getDocument()->getState() != state;
  MiraDocLoaderManager::setDocumentState(state);
  if (state != kDocumentStateClosed || !changed) return;
  // A change saved into a spare copy is kept (its toast says where); the copy goes with the loader.
  const bool keptSpare = keepSpareCopyIfChanged(false);
  removeFromRegistry();
  // The document under the closed one is the active one again.
  if (!registry().empty()) registry().back()->setDocumentState(kDocumentStateActive);
  const std::string path(getFilePath().view());
  if (saved() && !keptSpare && path != spareCopy_ && !SVServices::isCobaltfenFile(path))
    MiraToast::initWithText(QorString::IDS_DOCUMENT_SAVED_STR())->show();
  storeViewState(kDocumentStateClosed);
}

void MiraDocLoaderManagerReader::storeViewState(DocumentState state) {
  const std::string path(getFilePath().view());
  const std::string asset(getCobaltfenAssetID().view());
  const std::optional<std::string> assetID = asset.empty() ? std::nullopt : std::optional(asset);
  const bool cloud = SVServices::isCobaltfenFile(path);
  // Paused on a spare copy with a change: kept, and the document goes on with the kept copy. A
  // spare copy itself is neither a recent file nor a cloud document.
  if (state != kDocumentStateClosed && keepSpareCopyIfChanged(true)) return storeViewState(state);
  if (IsTemporaryPath(path) || (!spareCopy_.empty() && path == spareCopy_)) return;
  QorDocument* document = getDocument();
  QorDocViewManager* vm = document->getDocViewManager();
  if ((vm || document->getPortfolioViewManager()) && !cloud && state == kDocumentStateClosed) {
    QorServicesManager::shared().addFileToRecentFiles(
        path, assetID, [path] { QorServicesStreaming::shared().setDirty(false, path); });
  }
  if (!vm) return;
  QorLastViewedPosition position;
  vm->getLastViewedPosition(position);
  // The user bookmarks travel with the position: their text when the screen has a list.
  std::optional<std::string> bookmarksJSON;
  if (MiraUserBookmarkManager* bookmarks = userBookmarkManager(); bookmarks && bookmarks->userBookmarksList())
    bookmarksJSON = QorBookmarkUtils::shared().jsonStringFromBookmarksArray(*bookmarks->userBookmarksList());
  if (FileOpenUtils* utils = FileOpenUtils::shared()) {
    utils->setLastViewedPosition(position, path);
    if (bookmarksJSON) utils->setUserBookmarksJSONString(*bookmarksJSON, path);
  }
  if (!cloud) return;
  if (fileChangedOnDisk()) {
    QorServicesManager::shared().saveFileToCobaltfenWithPath(path, assetID, position.page, bookmarksJSON);
    rememberFileSize();
  } else {
    SVServicesManager::shared().saveLastViewedPageNum(position.page, asset);
    if (bookmarksJSON) SVServicesManager::shared().saveBookmarksJSONString(*bookmarksJSON, asset);
  }
}

MiraUserBookmarkManager* MiraDocLoaderManagerReader::userBookmarkManager() const {
  auto* screen = dynamic_cast<MiraDocumentViewControllerBase*>(docViewController());
  return screen ? screen->userBookmarkManager() : nullptr;
}

void MiraDocLoaderManagerReader::requestDocumentPasswordFromUser(QorStandardSecurityCallback* callback) {
  QorDocument* document = getDocument();
  if (!document || !document->getRendererClient() || !callback) MIRA_CONSISTENCY_FAILURE();
  callback->isRetry = document->getRendererClient()->passwordAttempts() != 1;
  auto* root = dynamic_cast<mira::ui::ViewController*>(MiraApp::getRootViewController());
  if (!root) MIRA_CONSISTENCY_FAILURE();
  auto prompt = MiraStandardSecurityViewController::initWithSecurityCallback(callback, std::string(getFileName().view()));
  // Nothing turns behind the prompt while it waits for the person; the opening's progress comes
  // back once a password is given.
  if (MiraDocLoaderControllerBase* loader = loaderController()) {
    loader->hideProgress();
    mira::platform::Weak<MiraDocLoaderControllerBase> weak(loader);
    prompt->onAnswer = [weak](bool withPassword) {
      if (auto shown = weak.lock(); shown && withPassword) shown->showProgress();
    };
  }
  if (QorApp::Get().isTablet()) {
    UIViewController_Parenting::addModalChildViewController(*root, prompt.get(), 1, nullptr);
  } else {
    root->presentViewController(prompt.get(), true, nullptr);
  }
}

void MiraDocLoaderManagerReader::documentWillClose() {
  QorDocViewManager* vm = getDocument()->getDocViewManager();
  if (!vm) return;
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  for (int32_t flag = 0; flag < 19; ++flag)
    if (vm->getAnalyticsFlagStatus(flag)) analytics.track(QorDocViewManager::analyticsFlagEventName(flag));
  for (const std::string& text : vm->getAnalyticsStrings())
    if (!text.empty()) analytics.track(analytics.prefixLabel() + text);
}

void MiraDocLoaderManagerReader::swapCobaltfenFilePath(const zq::String& path, const zq::String& assetID) {
  if (path.view() == getFilePath().view()) MIRA_CONSISTENCY_FAILURE();
  swapFilePath(path);
  setCobaltfenAssetID(assetID);
  // The local user-bookmark manager gives way to a cloud one that starts with its list.
  auto* screen = dynamic_cast<MiraDocumentViewControllerReader*>(docViewController());
  if (auto* local = screen ? dynamic_cast<MiraLocalFileUserBookmarkManager*>(screen->userBookmarkManager()) : nullptr) {
    local->commitBookmarks();
    std::optional<MiraUserBookmarkArray> list = local->userBookmarksList();
    screen->setUserBookmarkManager(MiraCobaltfenFileUserBookmarkManager::initWithDocController(
        MiraWeakDocController(screen), std::string(assetID.view()), std::string(path.view()), std::move(list)));
  }
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraDocLoaderControllerReaderNotifications::notificationCobaltfenFileSwapped(), nullptr,
      mira::platform::Value(LastPathComponent(std::string(path.view()))));
  rememberFileSize();
}

void MiraDocLoaderManagerReader::moveOntoLocalCopy(const std::string& path) {
  if (path == getFilePath().view()) return;
  swapFilePath(zq::String(path));
  setCobaltfenAssetID(zq::String(""));
  // The cloud user-bookmark manager gives way to a local one for the copy that starts with its list.
  auto* screen = dynamic_cast<MiraDocumentViewControllerReader*>(docViewController());
  if (auto* cloud = screen ? dynamic_cast<MiraCobaltfenFileUserBookmarkManager*>(screen->userBookmarkManager()) : nullptr) {
    std::optional<MiraUserBookmarkArray> list = cloud->userBookmarksList();
    auto local = MiraLocalFileUserBookmarkManager::initWithDocController(MiraWeakDocController(screen), path);
    if (list) local->setUserBookmarksList(std::move(list));
    screen->setUserBookmarkManager(std::move(local));
  }
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraDocLoaderControllerReaderNotifications::notificationCobaltfenFileSwapped(), nullptr,
      mira::platform::Value(LastPathComponent(path)));
  rememberFileSize();
}

void MiraDocLoaderManagerReader::makeSpareCopyBeforeSignOut() {
  using mira::platform::FileManager;
  const std::string path(getFilePath().view());
  if (!spareCopy_.empty() || !FileManager::fileExists(path)) return;
  // In the application's own caches folder, which nobody else writes into.
  const std::string folders = FileManager::cachesDirectory() + "/Signed-Out Cloud Documents";
  if (!FileManager::fileExists(folders) && !FileManager::createDirectory(folders, true)) return;
  // A folder of its own keeps the document's name.
  const std::string folder = FileManager::availablePath(folders, "document");
  if (!FileManager::createDirectory(folder, true)) return;
  const std::string spare = folder + "/" + LastPathComponent(path);
  if (!FileManager::copyItem(path, spare)) {
    FileManager::removeItem(folder);
    return;
  }
  spareCopy_ = spare;
}

void MiraDocLoaderManagerReader::moveAfterSignOut(const std::optional<std::string>& kept) {
  if (kept) {
    moveOntoLocalCopy(*kept);
    removeSpareCopy();
  } else if (!spareCopy_.empty()) {
    moveOntoLocalCopy(spareCopy_);
    onSpareCopy_ = true;
  }
}

bool MiraDocLoaderManagerReader::keepSpareCopyIfChanged(bool move) {
  if (!onSpareCopy_ || !fileChangedOnDisk()) return false;
  const std::optional<std::string> kept = QorServicesOutbox::shared().keepChangedCopy(spareCopy_);
  if (!kept) {
    // Nowhere to keep it (a full disk, no Documents folder to write into). A pause tries again at
    // the close; at the close the person is told, and the spare copy, the only file holding the
    // change, is left where it is.
    if (!move) {
      spareCopyLeft_ = true;
      QorAlertView::showAlertWithTitle(PVGetLocalizedString("IDS_ERROR_TITLE_STR"),
                                       PVGetLocalizedString("IDS_ERR_CANT_SAVE"));
    }
    return false;
  }
  onSpareCopy_ = false;
  if (move) {
    moveOntoLocalCopy(*kept);
    removeSpareCopy();
  }
  return true;
}

void MiraDocLoaderManagerReader::removeSpareCopy() {
  if (spareCopy_.empty() || spareCopyLeft_) return;
  const size_t slash = spareCopy_.rfind('/');
  mira::platform::FileManager::removeItem(spareCopy_.substr(0, slash));
  spareCopy_.clear();
}

}  // namespace talvoreader

void installReaderDocLoaderManagerFactory() {
  setCreateDocLoaderManager([](const zq::String& path, const std::string& asset, MiraDocLoaderControllerBase* controller,
                               uint32_t options) -> talvoreader::MiraDocLoaderManager* {
    return new talvoreader::MiraDocLoaderManagerReader(path, asset, controller, options);
  });
}
