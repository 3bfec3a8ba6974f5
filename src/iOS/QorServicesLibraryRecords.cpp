/*
 * Connects the services and conversion managers to the application's own stores and screens by
 * filling structures with closures and handing them over. The managers call these closures later,
 * and each one looks up its singleton at that moment, so nothing is fetched while installing.
 * Calls through FileOpenUtils and the application object allow for their absence and answer with
 * an empty result or do nothing. The same installation teaches the file list to build cloud
 * entries from recent-file records and sets up the streaming queue and the conversion hooks.
 */
#include "reader_ios_src/QorServicesLibraryRecords.h"

#include <algorithm>

#include "Services/QorMKFLServicesManager.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "talvoreader/QorUtils.h"
#include "platform/foundation/FileManager.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/QorBookmarkUtils.h"
#include "reader_ios_src/MiraCobaltfenFileInfo.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/MiraExportOptionsViewController.h"
#include "reader_ios_src/MiraImageToPDFViewController.h"
#include "reader_ios_src/MiraServicesNetworkErrorWebViewController.h"
#include "platform/foundation/Thread.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "reader_ios_src/QorServicesQSFQueueManager.h"
#include "talvoreader/QorApp.h"

namespace {

// A page pushed while the sheet's presentation still runs would never appear (and so never hear
// that the network is back): the push waits for the transition's end.
void PushWhenNoTransitionRuns(mira::platform::Weak<mira::ui::NavigationController> navigation,
                              mira::platform::Ref<mira::ui::ViewController> page) {
  // The waiting closure holds the navigation controller weakly and the page strongly. If the sheet
  // is dismissed during the wait, the lock fails, the retries end and the page is released
  // unshown.
  auto nav = navigation.lock();
  if (!nav) return;
  if (mira::ui::ViewController::isTransitionRunning()) {
    // The delayed call runs the whole check again, so a second transition that has started by then
    // only postpones the push by another duration.
    mira::platform::performAfterDelay(
        nullptr, [navigation, page] { PushWhenNoTransitionRuns(navigation, page); },
        mira::ui::ViewController::kTransitionDuration);
    return;
  }
  nav->pushViewController(page.get(), false);
}

}  // namespace

// Each setter replaces a whole set of hooks, so a new screen hook belongs in the structure before
// it is moved into the manager.
void installConversionScreens() {
  QorMKFLServicesManager::Screens screens;
  screens.presentExportOptions = [](const std::vector<std::string>& locales, const std::vector<std::string>& filenames,
                                    std::function<void(const std::string&, const std::string&)> confirm) {
    return mira::platform::Ref<mira::ui::ViewController>(
        MiraExportOptionsViewController::presentViewControllerWithLocales(locales, filenames, std::move(confirm)));
  };
  screens.showNetworkErrorPage = [](mira::ui::ViewController* controller, const std::string& title,
                                    const std::string& hint, std::function<void()> networkAvailable) {
    // Without a controller, or with one outside a navigation stack, no page is made and
    // networkAvailable is released without being called.
    mira::ui::NavigationController* navigation = controller ? controller->navigationController() : nullptr;
    if (!navigation) return;
    auto page = mira::platform::make<MiraServicesNetworkErrorWebViewController>(title, hint, true, std::move(networkAvailable));
    // The closure must not keep the sheet alive while it waits, hence the weak reference; the page
    // has no other owner yet and is passed as a strong one.
    PushWhenNoTransitionRuns(mira::platform::Weak<mira::ui::NavigationController>(navigation), page);
  };
  screens.exportOptionsLocalesKey = [] { return MiraExportOptionsViewControllerConstants::exportOptionsLocalesKey(); };
  screens.exportOptionsFormatsKey = [] { return MiraExportOptionsViewControllerConstants::exportOptionsFormatsKey(); };
  QorMKFLServicesManager::setScreens(std::move(screens));
  QorMKFLServicesManager::setCapturedImagesFolder(MiraImageToPDFViewController::temporaryImageDirPath,
                                                  MiraImageToPDFViewController::removeTemporaryImageDirectory);
}

using mira::platform::Ref;

// The records structure is filled completely before it is moved into the services manager; a
// closure assigned to it after that move would not reach the manager. The remaining hooks are
// independent of it and go directly to their own setters.
void installServicesLibraryRecords() {
  QorServicesManager::LibraryRecords records;
  // No value means that FileOpenUtils is unavailable. Otherwise the page comes from whatever
  // position the lookup returns, with no separate answer here for a file without a stored
  // position.
  records.lastViewedPage = [](const std::string& path) -> std::optional<int> {
    FileOpenUtils* utils = FileOpenUtils::shared();
    if (!utils) return std::nullopt;
    return utils->lastViewedPositionForFile(path).page;
  };
  records.setLastViewedPage = [](int page, const std::string& path) {
    FileOpenUtils* utils = FileOpenUtils::shared();
    if (!utils) return;
    // The caller knows only the page, but a whole position is stored. Zoom, reflow scale and view
    // mode therefore get fixed values instead of being merged with the position stored before.
    talvoreader::QorLastViewedPosition position;
    position.page = page;
    position.zoom = 0;
    position.reflowScale = 0;
    position.viewMode = 4;
    utils->setLastViewedPosition(position, path);
  };
  records.lastAccessForAssetID = [](const std::string& assetID) {
    // With no path given, the asset identifier alone selects the record; the removal by path below
    // is the mirror case, with no identifier.
    return QorRecentFilesManager::shared().lastAccessForFilepath(std::nullopt, assetID);
  };
  records.addRecentFile = [](const std::string& assetID, const std::string& name, uint64_t size,
                             const std::optional<mira::platform::Date>& modifiedDate,
                             const std::optional<mira::platform::Date>& lastAccess) {
    QorRecentFilesManager::shared().addFileWithAssetID(assetID, name, size, modifiedDate, lastAccess);
  };
  records.removeRecentFilesWithPath = [](const std::string& path) {
    QorRecentFilesManager::shared().removeFileWithPath(path, std::nullopt);
  };
  records.attachmentsFolderPath = []() -> std::string {
    talvoreader::QorApp* app = talvoreader::QorApp::GetIfRegistered();
    // An empty string tells the caller that no application object is registered, so it must not be
    // used as a folder to build paths on.
    return app ? app->getAttachmentsDirectory() : std::string();
  };
  records.trackPromotionSuccess = [](int promotionClass) {
    QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
    const QorConst_AnalyticsReader& k = analytics.constants();
    // Class 3 has its own value and every other number is reported as class 1: a promotionClass of
    // 2 would be counted with class 1.
    analytics.trackEventDataInDict({{k.get_EVENT_KEY_PAGENAME(), k.get_EVENT_QSF_PROMOTION_SUCCESS()},
                                    {k.get_PROP_QSF_PROMOTION_TYPE(), promotionClass == 3
                                                                          ? k.get_QSF_CLASS3_SAVE_TO_NBX_PROMOTION()
                                                                          : k.get_QSF_CLASS1_SAVE_TO_NBX_PROMOTION()}});
  };
  records.userBookmarksJSONString = [](const std::string& path) -> std::optional<std::string> {
    return QorBookmarkUtils::shared().userBookmarksJSONStringForFile(path);
  };
  records.copyItemAndThumbnail = [](const std::string& from, const std::string& to) {
    FileOpenUtils* utils = FileOpenUtils::shared();
    // Without FileOpenUtils the file is still copied, only without its thumbnail, and the result
    // is that of the plain copy.
    if (!utils) return mira::platform::FileManager::copyItem(from, to);
    // The error is needed for the call but is dropped here; the caller learns only success or
    // failure.
    mira::platform::Error error;
    return utils->copyItemAndThumbnailAtPath(from, to, &error);
  };
  records.copyThumbnail = [](const std::string& from, const std::string& to) {
    if (FileOpenUtils* utils = FileOpenUtils::shared()) utils->copyThumbnailForPath(from, to);
  };
  records.clearCloudRecentsNotIn = [](const std::vector<std::string>& assetIDs) {
    QorRecentFilesManager::shared().clearQSFEntriesNotInArray(assetIDs);
  };
  records.trackAutoUploadSuccess = [](uint64_t size) {
    QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
    const QorConst_AnalyticsReader& k = analytics.constants();
    // The event carries the name of a size bucket, not the exact byte count, so the files of one
    // bucket report the same value.
    analytics.trackEventDataInDict({{k.get_EVENT_KEY_PAGENAME(), k.get_EVENT_QSF_AUTOUPLOAD_SUCCESS()},
                                    {k.get_PROP_QSF_AUTO_UPLOAD_FILESIZE(),
                                     std::string(talvoreader::utils::getFileSizeBucket(static_cast<int64_t>(size)).view())}});
  };
  records.clearQSFEntries = [] { QorRecentFilesManager::shared().clearQSFEntries(); };
  records.trackServicesEvent = [](QorServicesManager::ServicesEvent event) {
    QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
    const QorConst_AnalyticsReader& k = analytics.constants();
    // The edit promotion needs a property beside its event name and so goes through the dictionary
    // call; the other events are plain names. The switch has no default, so an event value without
    // a case is not tracked.
    switch (event) {
      case QorServicesManager::ServicesEvent::kUploadSuccess: analytics.track(k.get_SKELDER_DOT_COM_UPLOAD_SUCCESS()); break;
      case QorServicesManager::ServicesEvent::kUploadFailure: analytics.track(k.get_SKELDER_DOT_COM_UPLOAD_FAILURE()); break;
      case QorServicesManager::ServicesEvent::kEditPromotionSuccess:
        analytics.trackEventDataInDict({{k.get_EVENT_KEY_PAGENAME(), k.get_EVENT_QSF_PROMOTION_SUCCESS()},
                                        {k.get_PROP_QSF_PROMOTION_TYPE(), k.get_QSF_CLASS3_EDIT_PROMOTION()}});
        break;
      case QorServicesManager::ServicesEvent::kQSFEnabled: analytics.track(k.get_QSF_ENABLED()); break;
    }
  };
  QorServicesManager::setLibraryRecords(std::move(records));
  // A recent cloud document (a record with an asset id and no path) is listed as the cloud entry
  // that opens it: its cached copy, or a download first.
  MiraFileInfoUtils::setCloudFileInfoFactory(
      [](const QorRecentFileObject& record, const std::optional<std::string>& parentNameOverride) -> Ref<MiraFileInfo> {
        // A null result means the record cannot be shown as a cloud entry: without an asset
        // identifier there is nothing to find its cached copy by.
        const std::optional<std::string> assetID = record.text("assetID");
        if (!assetID || assetID->empty()) return nullptr;
        const std::string name = record.text("name").value_or("");
        // Both dates are optional in a record. They stay unset when absent, so a missing date does
        // not turn into 1970.
        std::optional<mira::platform::Date> modified, lastAccess;
        if (const auto seconds = record.real("modifiedDate")) modified = mira::platform::Date(*seconds);
        if (const auto seconds = record.real("lastAccess")) lastAccess = mira::platform::Date(*seconds);
        const auto size = record.integer("size").value_or(0);
        // The stored size is signed. A negative one is raised to 0 before the cast, since -1 cast
        // directly would become 18446744073709551615 bytes.
        auto metadata = SVCobaltfenFileMetadata::initWithAssetID(*assetID, std::nullopt, name, modified,
                                                                 static_cast<uint64_t>(std::max<int64_t>(size, 0)), false,
                                                                 -1, std::nullopt, false);
        // When no path can be given for the asset, the entry is still built, with an empty path.
        const std::string path = SVServices::cobaltFenFilePathForAssetID(*assetID, name, false).value_or("");
        // A record that was never given an access date is listed under its modification date; if
        // both are missing, the entry has no date.
        return MiraCobaltfenFileInfo::initWithMetadata(metadata, lastAccess ? lastAccess : modified, path,
                                                       parentNameOverride, false, true);
      });
  // The services reach the application's streaming queue from now on.
  QorServicesQSFQueueManager::installAsSharedStreamingQueue();

  // The conversions' screens, file-list items and usage events.
  installConversionScreens();
  // The conversion manager passes plain objects, and the casts sort them out: null or an object
  // that is not a file entry gives no item, a local file gives its path alone, and a cloud file
  // adds its asset identifier.
  QorMKFLServicesManager::setFileItemReader([](mira::platform::Object* object) -> std::optional<QorMKFLServicesManager::FileItem> {
    auto* file = dynamic_cast<MiraFileInfo*>(object);
    if (!file) return std::nullopt;
    QorMKFLServicesManager::FileItem item{file->path(), std::nullopt};
    // A cloud entry without metadata is treated like a local file, with its path and no
    // identifier.
    if (auto* cloud = dynamic_cast<MiraCobaltfenFileInfo*>(file); cloud && cloud->metadata())
      item.cloudAssetID = cloud->metadata()->assetID();
    return item;
  });
  QorMKFLServicesManager::setConversionEventTracker([](QorMKFLServicesManager::ConversionEvent event) {
    QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
    const QorConst_AnalyticsReader& k = analytics.constants();
    // Export results use the SNFL events and creation results the MKFL ones; keep the pairs
    // together when adding an event.
    switch (event) {
      case QorMKFLServicesManager::ConversionEvent::kExportSuccess: analytics.track(k.get_SNFL_CONVERSION_SUCCESS()); break;
      case QorMKFLServicesManager::ConversionEvent::kExportFailure: analytics.track(k.get_SNFL_CONVERSION_FAILURE()); break;
      case QorMKFLServicesManager::ConversionEvent::kCreateSuccess: analytics.track(k.get_MKFL_CONVERSION_SUCCESS()); break;
      case QorMKFLServicesManager::ConversionEvent::kCreateFailure: analytics.track(k.get_MKFL_CONVERSION_FAILURE()); break;
    }
  });
}
