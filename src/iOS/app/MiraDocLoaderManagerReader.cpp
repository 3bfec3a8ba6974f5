#include "app/MiraDocLoaderManagerReader.h"

#include <algorithm>

#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraStandardSecurityViewController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraDocLoaderControllerBase.h"
#include "reader_ios_src/QorRecentFilesManager.h"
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

// A transient copy (an extracted attachment, a flattened copy): inside the temporary folder and not
// in Documents, which itself may lie in the temporary folder (a home under /tmp).
bool IsTemporaryPath(const std::string& path) {
  auto inside = [&path](std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
  };
  return inside(mira::platform::FileManager::temporaryDirectory()) &&
         !inside(mira::platform::FileManager::documentsDirectory());
}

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
  removeFromRegistry();
  // The document under the closed one is the active one again.
  if (!registry().empty()) registry().back()->setDocumentState(kDocumentStateActive);
  const std::string path(getFilePath().view());
  if (saved() && !SVServices::isCobaltfenFile(path)) MiraToast::initWithText(QorString::IDS_DOCUMENT_SAVED_STR())->show();
  storeViewState(kDocumentStateClosed);
}

void MiraDocLoaderManagerReader::storeViewState(DocumentState state) {
  const std::string path(getFilePath().view());
  const std::string asset(getCobaltfenAssetID().view());
  const std::optional<std::string> assetID = asset.empty() ? std::nullopt : std::optional(asset);
  const bool cloud = SVServices::isCobaltfenFile(path);
  if (IsTemporaryPath(path)) return;
  QorDocument* document = getDocument();
  QorDocViewManager* vm = document->getDocViewManager();
  if ((vm || document->getPortfolioViewManager()) && !cloud && state == kDocumentStateClosed) {
    QorServicesManager::shared().addFileToRecentFiles(
        path, assetID, [path] { QorServicesStreaming::shared().setDirty(false, path); });
  }
  if (!vm) return;
  QorLastViewedPosition position;
  vm->getLastViewedPosition(position);
  // The user bookmarks' text joins here once the user-bookmark manager exists; until then there is
  // no bookmark list, so no text.
  const std::optional<std::string> bookmarksJSON;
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

void MiraDocLoaderManagerReader::requestDocumentPasswordFromUser(QorStandardSecurityCallback* callback) {
  QorDocument* document = getDocument();
  if (!document || !document->getRendererClient() || !callback) MIRA_CONSISTENCY_FAILURE();
  callback->isRetry = document->getRendererClient()->passwordAttempts() != 1;
  auto* root = dynamic_cast<mira::ui::ViewController*>(MiraApp::getRootViewController());
  if (!root) MIRA_CONSISTENCY_FAILURE();
  auto prompt = MiraStandardSecurityViewController::initWithSecurityCallback(callback, std::string(getFileName().view()));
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
  // The local user-bookmark manager gives way to the cloud one here once both exist.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraDocLoaderControllerReaderNotifications::notificationCobaltfenFileSwapped(), nullptr,
      mira::platform::Value(LastPathComponent(std::string(path.view()))));
  rememberFileSize();
}

}  // namespace talvoreader

void installReaderDocLoaderManagerFactory() {
  setCreateDocLoaderManager([](const zq::String& path, const std::string& asset, MiraDocLoaderControllerBase* controller,
                               uint32_t options) -> talvoreader::MiraDocLoaderManager* {
    return new talvoreader::MiraDocLoaderManagerReader(path, asset, controller, options);
  });
}
