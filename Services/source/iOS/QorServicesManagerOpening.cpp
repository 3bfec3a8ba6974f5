// Opening cloud documents: the current cached copy at once, otherwise a download behind the progress
// page, the store's page and dates of the file, then the viewer or the preview.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "Services/MiraCobaltfenDownloadProgressViewController.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/uikit/NavigationController.h"
#include "strings/LocalizedString.h"

using mira::platform::Date;
using mira::platform::Error;
using mira::platform::Ref;
using mira::platform::Value;
using mira::platform::Weak;
using Paths = NSString_NSPathUtilities_BuildingBlocks;

namespace {

QorServicesManager::DocumentScreens& Screens() {
  static QorServicesManager::DocumentScreens screens;
  return screens;
}

void ShowToast(const char* key) { MiraToast::initWithText(talvoreader::QorGetLocalizedString(key))->show(); }

// A date of the store's UTC form; none for a text that is empty or does not parse.
std::optional<Date> ParsedDate(const std::string& text) {
  if (text.empty()) return std::nullopt;
  try {
    return NSDate_BuildingBlocks::dateWithUTCDateString(text);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

const std::string* TextMember(const Value::Dictionary& d, const std::string& key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : it->second.asString();
}

bool EndsWithPdf(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".pdf") == 0;
}

uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// What one opening gathers before the file is shown.
struct OpenRecord {
  int page = -1;
  std::optional<Date> modifiedDate;
  std::optional<Date> lastAccess;
  bool isRooted = false;
};

}  // namespace

void QorServicesManager::setDocumentScreens(DocumentScreens screens) { Screens() = std::move(screens); }

const QorServicesManager::DocumentScreens& QorServicesManager::documentScreens() { return Screens(); }

bool QorServicesManager::isLatestVersionOfFileWithPath(const std::string& path, const SVCobaltfenFileMetadata& metadata) {
  if (!FileExists(Paths::stringByStandardizingPath(path))) return false;
  const std::optional<Date> cached = SVCobaltfenCacheManager::shared().dateForEntryWithAssetID(metadata.assetID());
  if (!cached) return false;
  // The attribute is read where the caller said the file is; without one the metadata's date counts.
  const Date date = SVServices::cloudModifiedDateForFile(path).value_or(metadata.modifiedDate());
  return !(date < *cached);
}

void QorServicesManager::openCobaltfenFileWithMetadata(const Ref<SVCobaltfenFileMetadata>& metadata,
                                                       const std::string& backButtonTitle, Completion success,
                                                       OpenFailure failure) {
  if (!metadata) MIRA_CONSISTENCY_FAILURE();
  const std::string assetID = metadata->assetID();
  const std::optional<std::string> made = SVServices::cobaltFenFilePathForAssetID(assetID, metadata->name(), true);
  if (!made) {
    // An id or name of the store that names no place in the cloud root: nothing can be kept.
    ShowToast("IDS_CLOUD_DOWNLOAD_ERROR");
    if (failure) failure(Error{SVServicesConstants::servicesErrorDomain(), 400, {}});
    return;
  }
  const std::string path = Paths::stringByStandardizingPath(*made);
  // Changes of the file that still wait in the Outbox are newer than the store's copy: the cached
  // copy opens as it is, and the update then replaces the store's copy.
  bool unsentChanges = FileExists(path) && hasUnfinishedOutboxUpdateForAssetID(assetID);
  const bool current = unsentChanges || isLatestVersionOfFileWithPath(path, *metadata);
  // A copy written since the store last had it (a change no update carries) is kept in Documents
  // before the store's copy replaces it; one that cannot be kept opens as it is.
  const Ref<SVCobaltfenCacheEntry> listed = SVCobaltfenCacheManager::shared().entryWithAssetID(assetID);
  if (!current && listed && SVCobaltfenCacheManager::copyPathForEntry(*listed, false) == path &&
      SVCobaltfenCacheManager::copyChangedSinceSaved(*listed) && SVServicesAuthManager::shared().networkReachable())
    unsentChanges = !QorServicesOutbox::shared().keepChangedCopy(path).has_value();
  if (unsentChanges || current) {
    SVCobaltfenCacheManager& cache = SVCobaltfenCacheManager::shared();
    const LibraryRecords& records = libraryRecords();
    const int page = records.lastViewedPage ? records.lastViewedPage(path).value_or(0) : 0;
    const std::optional<Date> lastAccess =
        records.lastAccessForAssetID ? records.lastAccessForAssetID(assetID) : std::nullopt;
    // The copy is the one listed before: whatever it holds that the store has not stays marked so.
    const Ref<SVCobaltfenCacheEntry> before = cache.entryWithAssetID(assetID);
    const auto saved = before ? before->savedCopyState() : std::nullopt;
    openCobaltfenFileWithPath(path, assetID, cache.dateForEntryWithAssetID(assetID), page,
                              cache.isSharedAssetWithAssetID(assetID), cache.isRootedAssetWithAssetID(assetID), lastAccess,
                              backButtonTitle, true);
    if (Ref<SVCobaltfenCacheEntry> now = cache.entryWithAssetID(assetID); now && now.get() != before.get()) {
      now->setSavedCopyState(saved);
      cache.commit();
    }
    return;
  }
  if (!SVServicesAuthManager::shared().networkReachable()) {
    ShowToast("IDS_CLOUD_OFFLINE");
    return;
  }
  Weak<QorServicesManager> weak(this);
  downloadCobaltfenFileWithMetadata(
      metadata, path, std::move(success),
      [weak, assetID, failure](const Error& error) {
        if (Ref<QorServicesManager> self = weak.lock()) self->downloadFailed(error, assetID);
        if (failure) failure(error);
      },
      backButtonTitle);
}

void QorServicesManager::downloadFailed(const Error& error, const std::string& assetID) {
  // A server that stopped sending: said as such, not as a missing network.
  if (error.domain == mira::net::kURLErrorDomain && error.code == mira::net::kURLErrorTimedOut) {
    ShowToast("IDS_CLOUD_DOWNLOAD_TIMEOUT");
    return;
  }
  const bool offline = (error.domain == SVServicesConstants::servicesNetworkErrorDomain() &&
                        error.code == SVServicesConstants::servicesErrorCode_networkFailure()) ||
                       error.domain == mira::net::kURLErrorDomain;
  if (offline) {
    ShowToast("IDS_CLOUD_OFFLINE");
    return;
  }
  if (error.domain == SVServicesConstants::servicesErrorDomain() && error.code == 404) {
    // The store no longer has the file: the local copy is forgotten. A forced removal first keeps
    // changes that never reached the store (the Outbox moves such a copy to the Documents folder).
    if (!SVCobaltfenCacheManager::shared().removeFromCacheFileWithAssetID(assetID, true))
      QorServicesOutbox::shared().dequeueFileWithAssetID(assetID, true);
    ShowToast("IDS_CLOUD_FILE_NOT_FOUND");
    return;
  }
  ShowToast("IDS_CLOUD_DOWNLOAD_ERROR");
}

void QorServicesManager::downloadCobaltfenFileWithMetadata(const Ref<SVCobaltfenFileMetadata>& metadata,
                                                           const std::string& path, Completion success,
                                                           OpenFailure failure, const std::string& backButtonTitle) {
  if (!metadata) MIRA_CONSISTENCY_FAILURE();
  MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser();
  if (!browser) MIRA_CONSISTENCY_FAILURE();
  auto page = mira::platform::make<MiraCobaltfenDownloadProgressViewController>(metadata, path);
  progressPage_ = page;
  browser->goDocument(page.get(), backButtonTitle, true);

  const std::string assetID = metadata->assetID();
  const uint64_t size = metadata->size();
  Weak<MiraCobaltfenDownloadProgressViewController> weakPage(page.get());
  Weak<QorServicesManager> weak(this);
  downloadAsset(
      assetID, path, true,
      // May arrive on another thread: only the shared holder is copied there, and the page is
      // reached on the main queue.
      [target = std::make_shared<const Weak<MiraCobaltfenDownloadProgressViewController>>(weakPage), size](
          uint32_t, int64_t received, int64_t) {
        if (size == 0) return;  // no share to show: the page turns its indicator
        const float share = static_cast<float>(static_cast<double>(received) / static_cast<double>(size));
        mira::platform::MainQueue::async([target, share] {
          if (Ref<MiraCobaltfenDownloadProgressViewController> p = target->lock()) p->setProgress(share);
        });
      },
      [weak, weakPage, assetID, path, backButtonTitle, success] {
        if (success) success();
        Ref<MiraCobaltfenDownloadProgressViewController> p = weakPage.lock();
        Ref<QorServicesManager> self = weak.lock();
        // The user left the page meanwhile: nothing opens.
        if (!p || p->willDismiss()) {
          if (self && p && self->progressPage_ == p) self->progressPage_ = nullptr;
          return;
        }
        p->setWillDismiss(true);
        if (!self) return;
        const std::vector<std::string> keys = {SVCobaltfenFileMetadata::lastPageNumKey(), SVCobaltfenFileMetadata::modified(),
                                               SVCobaltfenFileMetadata::lastAccess(), SVCobaltfenFileMetadata::parentIDKey()};
        self->getMetadata(
            keys, {assetID},
            [weak, assetID, path, backButtonTitle](const Value& results) {
              OpenRecord record;
              Ref<QorServicesManager> self = weak.lock();
              const Value::Array* list = results.asArray();
              const Value::Dictionary* first = list && !list->empty() ? list->front().asDictionary() : nullptr;
              if (self && first) {
                if (auto it = first->find(SVCobaltfenFileMetadata::lastPageNumKey());
                    it != first->end() && (it->second.kind() == Value::Kind::Integer || it->second.kind() == Value::Kind::Real)) {
                  const double page = it->second.kind() == Value::Kind::Integer
                                          ? static_cast<double>(it->second.asInteger().value_or(-1))
                                          : it->second.asReal().value_or(-1);
                  record.page = page >= 0 && page < 2147483647.0 ? static_cast<int>(page) : -1;
                  if (record.page >= 0) {
                    if (const auto& set = libraryRecords().setLastViewedPage) set(record.page, path);
                  }
                }
                if (const std::string* modified = TextMember(*first, SVCobaltfenFileMetadata::modified())) {
                  record.modifiedDate = ParsedDate(*modified);
                  SVServices::setCloudModifiedDate(record.modifiedDate, path);
                }
                if (const std::string* access = TextMember(*first, SVCobaltfenFileMetadata::lastAccess()))
                  record.lastAccess = ParsedDate(*access);
                if (const std::string* parent = TextMember(*first, SVCobaltfenFileMetadata::parentIDKey()))
                  record.isRooted = !self->autoUploadID() || *parent != *self->autoUploadID();
              }
              QorServicesManager::shared().openCobaltfenFileWithPath(path, assetID, record.modifiedDate, record.page,
                                                                     false, record.isRooted, record.lastAccess,
                                                                     backButtonTitle, false);
            },
            [assetID, path, backButtonTitle](const Error&) {
              QorServicesManager::shared().openCobaltfenFileWithPath(path, assetID, std::nullopt, -1, false, false,
                                                                     std::nullopt, backButtonTitle, false);
            });
      },
      [weak, weakPage, failure](const Error& error) {
        Ref<MiraCobaltfenDownloadProgressViewController> p = weakPage.lock();
        if (p) {
          mira::ui::NavigationController* stack = p->navigationController();
          if (stack && stack->topViewController() == p.get()) {
            if (MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser())
              browser->goFileBrowserAnimated(true);
          }
        }
        if (Ref<QorServicesManager> self = weak.lock()) {
          if (self->progressPage_ == p) self->progressPage_ = nullptr;
        }
        if (failure) failure(error);
      });
}

void QorServicesManager::openCobaltfenFileWithPath(const std::string& path, const std::string& assetID,
                                                   const std::optional<Date>& modifiedDate, int page, bool isShared,
                                                   bool isRooted, const std::optional<Date>& lastAccess,
                                                   const std::string& backButtonTitle, bool animated) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (const auto& add = libraryRecords().addRecentFile) add(assetID, name, FileSize(path), modifiedDate, lastAccess);
  Ref<mira::ui::ViewController> screen;
  if (EndsWithPdf(path)) {
    if (Screens().reader) screen = Screens().reader(path, assetID, page);
  } else if (Screens().preview) {
    screen = Screens().preview(path, assetID);
  }
  if (screen) {
    if (MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser())
      browser->goDocument(screen.get(), backButtonTitle, animated);
  }
  progressPage_ = nullptr;
  SVCobaltfenCacheManager::shared().addFileToCacheWithFilename(name, assetID, modifiedDate, false, false, isShared,
                                                               isRooted);
}
