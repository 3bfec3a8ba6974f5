/*
 * Passes the result of opening a document to the loading screen, if that still exists, and then to
 * the rest of the application by notification. The screen and the view controller it returns are
 * held weakly, so this manager keeps neither alive. On failure the manager marks the screen as its
 * owner instead of deleting itself. The file size taken at construction is the baseline for
 * noticing later changes on disk.
 */
#include "reader_ios_src/MiraDocLoaderManager.h"

#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraDocLoaderControllerBase.h"

BB_DEFINE_CONSTANTS_CLASS(MiraDocLoaderManagerNotifications)
#define BB_CONSTANTS_CLASS MiraDocLoaderManagerNotifications
MIRADOCLOADERMANAGERNOTIFICATIONS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace talvoreader {

namespace {
uint64_t fileSizeForPath(const std::string& path) {
  // A result of 0 stands both for an empty file and for one whose attributes can't be read, which
  // is why fileChangedOnDisk treats 0 as no answer.
  const auto attributes = mira::platform::FileManager::attributesOfItem(path);
  return attributes ? attributes->size : 0;
}
}  // namespace

MiraDocLoaderManager::MiraDocLoaderManager(const zq::String& filePath, const std::string& cobaltfenAssetID,
                                           MiraDocLoaderControllerBase* loaderController, uint32_t openOptions)
    : QorDocLoaderManager(filePath, zq::String(cobaltfenAssetID), openOptions),
      fileSize_(fileSizeForPath(std::string(filePath.view()))),
      loaderController_(loaderController) {}

MiraDocLoaderManager::~MiraDocLoaderManager() = default;

void MiraDocLoaderManager::standardDocLoaded(QorDocument* document) {
  // A screen that is already gone is skipped, but the success notification is still posted. The
  // view controller is recorded first, so observers can read it from docViewController().
  if (auto controller = loaderController_.lock())
    docViewController_ = controller->standardDocLoaded(document, this);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraDocLoaderManagerNotifications::notificationDocumentLoadSuccess());
}

void MiraDocLoaderManager::portfolioLoaded(QorDocument* document) {
  if (auto controller = loaderController_.lock())
    docViewController_ = controller->portfolioLoaded(document, this);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraDocLoaderManagerNotifications::notificationDocumentLoadSuccess());
}

void MiraDocLoaderManager::documentLoadFailed(QorDocument* document) {
  auto controller = loaderController_.lock();
  // With no document view on screen nobody else will clean up, so the loading screen is told to
  // delete this manager in its destructor. Deleting it here would destroy the object in the middle
  // of its own method. The local strong reference also keeps the screen, and so this manager,
  // alive while observers run.
  if (controller && !docViewController_.lock()) controller->shouldDestroyDocLoaderManager = true;
  // The open can fail before there is a document, and then the manager's own path identifies the
  // file.
  const std::string path = document ? document->getFilePath() : std::string(getFilePath().view());
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraDocLoaderManagerNotifications::notificationDocumentLoadFailure(), nullptr, mira::platform::Value(path));
  // Cleared only after the notification, so observers can still reach both controllers while they
  // handle it.
  loaderController_ = nullptr;
  docViewController_ = nullptr;
}

void MiraDocLoaderManager::storeLastViewedPosition(const QorLastViewedPosition& position) {
  // The position is filed under the manager's current path. Without the shared utilities it is
  // dropped silently.
  if (FileOpenUtils* utils = FileOpenUtils::shared())
    utils->setLastViewedPosition(position, std::string(getFilePath().view()));
}

void MiraDocLoaderManager::trackAnalyticsEvent(const std::string& event) {
  // An empty name would send the bare prefix as an event.
  if (event.empty()) return;
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  analytics.track(analytics.prefixLabel() + event);
}

void MiraDocLoaderManager::swapCobaltfenFilePath(const zq::String&, const zq::String&) { MIRA_CONSISTENCY_FAILURE(); }

// Sets a new baseline, so a size change up to this point no longer counts as a change on disk.
void MiraDocLoaderManager::rememberFileSize() { fileSize_ = fileSizeForPath(std::string(getFilePath().view())); }

bool MiraDocLoaderManager::fileChangedOnDisk() const {
  const uint64_t now = fileSizeForPath(std::string(getFilePath().view()));
  // With a baseline of 1000, a size of 1200 counts as changed, while 1000 or an unreadable file
  // (0) does not. A baseline of 0 makes any later non-zero size a change.
  return now != 0 && now != fileSize_;
}

}  // namespace talvoreader
