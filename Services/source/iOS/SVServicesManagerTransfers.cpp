// The services manager's transfers and asset operations: downloads one at a time with the stored
// download token, uploads copied into the cache, saves with the store's new date and the promotion
// into the user's files, transient uploads, deletions, metadata changes, moves, new folders, the
// last viewed page and public links.
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "Services/SVServicesManager.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace fs = std::filesystem;
using mira::platform::Date;
using mira::platform::Error;
using mira::platform::Ref;
using mira::platform::URL;
using mira::platform::Value;
using mira::platform::Weak;

namespace {

// Trailing slashes are dropped first, so "/a/b/" gives "b". A path without a slash is returned
// whole, and "/" alone gives an empty name.
std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies `from` over `to` through a file beside `to`, so `to` holds either nothing new or the whole
// copy. A file already at `to` is removed first; when that fails nothing is copied.
void CopyIntoCache(const std::string& from, const std::string& to) {
  std::error_code ec;
  // `remove` returns false both when there was no file and when it failed; only the second sets
  // `ec`, so a missing file lets the copy go on.
  if (!fs::remove(to, ec) && ec) return;
  fs::path beside = fs::path(to);
  // For "Plan.pdf" the working file is ".copying-Plan.pdf" in the same directory, which lets the
  // rename below stay within one directory. One left over from an earlier attempt is overwritten.
  beside.replace_filename(fs::path(".copying-").concat(fs::path(to).filename().string()));
  fs::copy_file(from, beside, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(beside, to, ec);
  // A copy or rename that failed leaves no partial working file behind.
  if (ec) fs::remove(beside, ec);
}

std::optional<Date> UTCDate(const std::string& text) {
  try {
    // The parser reports bad text by throwing; it is turned into an empty result here, so callers
    // treat an unreadable date like a missing one.
    return NSDate_BuildingBlocks::dateWithUTCDateString(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Runs `done` now when the application is active, else once it next becomes active.
void WhenActive(std::function<void()> done) {
  using mira::platform::Application;
  if (Application::shared().applicationState() == mira::platform::ApplicationState::Active) {
    if (done) done();
    return;
  }
  mira::platform::NotificationCenter& center = mira::platform::NotificationCenter::defaultCenter();
  // The centre keeps the token until it is removed; the block only needs to name it.
  auto token = std::make_shared<Weak<mira::platform::Object>>();
  // The block is created before the observer it must remove exists. Both share `token`, which is
  // filled in after registration and read only when the notification arrives.
  Ref<mira::platform::Object> observer =
      center.addObserverForName(Application::kDidBecomeActiveNotification, nullptr, [token, done](const auto&) {
        Ref<mira::platform::Object> self = token->lock();
        // The token is emptied on the first run, so a second notification finds nothing here and
        // `done` cannot run twice.
        if (!self) return;
        *token = Weak<mira::platform::Object>();
        // Removing the observer may destroy this block along with its captures, so `done` is
        // copied to the stack first and called from there.
        const std::function<void()> run = done;
        mira::platform::NotificationCenter::defaultCenter().removeObserver(self.get());
        if (run) run();
      });
  *token = Weak<mira::platform::Object>(observer.get());
}

}  // namespace

// ---- Downloads ----

void SVServicesManager::downloadAsset(const std::string& assetID, const std::string& path, bool cancelPrevious,
                                      Progress progress, std::function<void()> success, Failure failure) {
  // The earlier download is cancelled before this one is gated, so it stops even if this one then
  // fails to start.
  if (cancelPrevious && currentlyDownloadingAssetID_) cancelDownloadForAsset(*currentlyDownloadingAssetID_);
  Weak<SVServicesManager> weak(this);
  gated(
      0,
      [weak, assetID, path, progress, success, failure] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        // Marked as current before any token is fetched, because `sendDownload` compares against
        // this id. A second download started meanwhile overwrites it, and the first is then
        // dropped.
        self->currentlyDownloadingAssetID_ = assetID;
        // The token is kept between downloads and fetched only when there is none or it is empty.
        // `sendDownload` clears it when the store refuses it, which brings the next download to
        // the fetch below.
        const std::optional<std::string> token = BBPrefs::shared().get_cobaltFenDownloadToken();
        if (token && !token->empty()) {
          self->sendDownload(assetID, path, progress, success, failure);
          return;
        }
        self->getDownloadTokenWithSuccess(
            [weak, assetID, path, progress, success, failure] {
              if (Ref<SVServicesManager> self = weak.lock()) self->sendDownload(assetID, path, progress, success, failure);
            },
            [weak, assetID, failure](const Error& error) {
              Ref<SVServicesManager> self = weak.lock();
              // If another asset became current or this download was cancelled, the failure is
              // dropped silently, matching what `sendDownload` does at the same point.
              if (!self || self->currentlyDownloadingAssetID_ != assetID) return;
              // The download will not be sent: it is no longer current.
              self->currentlyDownloadingAssetID_.reset();
              if (failure) failure(error);
            });
      },
      failure);
}

// Reached either straight away with a stored token or after one has been fetched, so time may have
// passed since the asset was marked as current.
void SVServicesManager::sendDownload(const std::string& assetID, const std::string& path, Progress progress,
                                     std::function<void()> success, Failure failure) {
  // Another download took this one's place, or it was cancelled: nothing is sent, nobody is told.
  if (currentlyDownloadingAssetID_ != assetID) return;
  Weak<SVServicesManager> weak(this);
  // The download token is read from the preferences again, not passed in, since
  // `getDownloadTokenWithSuccess` leaves it there before calling success. The access token goes
  // along as a separate credential.
  cfqRestClient_->getAsset(
      assetID, path, std::move(progress), BBPrefs::shared().get_cobaltFenDownloadToken().value_or(""), currentAccessToken(),
      [weak, assetID, success] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        // A later download that is current keeps its place.
        if (self->currentlyDownloadingAssetID_ == assetID) self->currentlyDownloadingAssetID_.reset();
        // The current mark is cleared at once, but the caller's success waits until the
        // application is active. Failures are not held back this way.
        WhenActive(success);
      },
      [weak, assetID, failure](long status, const SVCobaltfenRestClient::AnswerObject& json, const std::optional<Error>& error) {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        if (self->currentlyDownloadingAssetID_ == assetID) self->currentlyDownloadingAssetID_.reset();
        // Handled before the general path below, so that a refused download token does not go
        // through the handling meant for other failed requests.
        if (status == InvalidDownloadTokenCode()) {
          // The download token is refused, not the sign-in: the next download fetches a new one.
          BBPrefs::shared().set_cobaltFenDownloadToken(std::nullopt);
          if (failure) failure(error.value_or(sv::ServicesError(status)));
          return;
        }
        self->apiFailedWithStatusCode(status, json, error, failure);
      });
}

// Hands over no token: it stores the token in the preferences and then calls success, and that
// order matters because `sendDownload` reads it from there.
void SVServicesManager::getDownloadTokenWithSuccess(std::function<void()> success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  withAddresses(
      [weak, success, failure] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        self->cfqRestClient_->getDownloadTokenForAccessToken(
            currentAccessToken(),
            [success, failure](const std::optional<std::string>& token) {
              // An answer without a token gives nothing to download with.
              if (!token || token->empty()) {
                // The request itself succeeded, so there is no error to pass on; a parsing error
                // is made to tell the caller that the answer was unusable.
                if (failure) failure(sv::JSONParsingError());
                return;
              }
              BBPrefs::shared().set_cobaltFenDownloadToken(*token);
              if (success) success();
            },
            self->mapped(failure));
      },
      failure);
}

void SVServicesManager::cancelDownloadForAsset(const std::string& assetID) {
  if (!currentlyDownloadingAssetID_) return;
  // A copy: the id named may be the current one, which is cleared here.
  const std::string named = assetID;
  // Clearing the mark is what stops a download still waiting for its token: no request exists yet
  // to cancel, but `sendDownload` will find no matching id and send nothing. Requests already
  // under way are ended by the next call.
  currentlyDownloadingAssetID_.reset();
  cfqRestClient_->cancelGetRequestsForAsset(named);
}

// ---- Uploads and saves ----

void SVServicesManager::uploadFile(const std::string& path, const std::string& parentID, int32_t lastViewedPage,
                                   const std::string& userBookmarksJSONString,
                                   const std::optional<std::string>& taskDescription, Progress progress,
                                   UploadSuccess success, Failure failure) {
  // A missing file is answered at once, before any sign-in or request. The error imitates the
  // store's own answer, status 400 with {"error": {"code": "MissingParameter"}}, so callers can
  // read both in the same way.
  if (!mira::platform::FileManager::fileExists(path)) {
    Value::Dictionary code;
    code["code"] = Value(std::string("MissingParameter"));
    Value::Dictionary info;
    info["error"] = Value(std::move(code));
    if (failure) failure(sv::ServicesError(400, Value(std::move(info))));
    return;
  }
  Weak<SVServicesManager> weak(this);
  gated(
      0,
      [weak, path, parentID, lastViewedPage, userBookmarksJSONString, taskDescription, progress, success, failure] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        // The access token is read when this block runs, not when the upload was asked for, so one
        // replaced in the meantime is picked up.
        self->cfqRestClient_->postAssetFromPath(
            path, parentID, Value(static_cast<int64_t>(lastViewedPage)), userBookmarksJSONString, taskDescription, progress,
            currentAccessToken(),
            [weak, path, success](const std::optional<std::string>& assetID, const std::optional<std::string>& renamedTo) {
              Ref<SVServicesManager> self = weak.lock();
              if (!self) return;
              self->trackUploadSuccess();
              const std::string id = assetID.value_or("");
              // The name the store chose wins over the local one, so the cached file matches it.
              // "/tmp/Plan.pdf" is cached as "Plan.pdf", or as "Plan 2.pdf" if the store answered
              // with that name.
              const std::optional<std::string> cachePath =
                  SVServices::cobaltFenFilePathForAssetID(id, renamedTo.value_or(LastComponent(path)), true);
              if (cachePath) CopyIntoCache(path, *cachePath);
              // The path is optional: the upload is done even when the cache offers no place for
              // the file, so success is still called, with an empty path.
              if (success) success(id, cachePath);
            },
            [weak, failure](long status, const SVCobaltfenRestClient::AnswerObject& json, const std::optional<Error>& error) {
              Ref<SVServicesManager> self = weak.lock();
              if (!self) return;
              // Counted here, before the shared error handling, so an upload refused by the store
              // is tracked whatever that handling does next. Failures of the gate itself go
              // straight to `failure` and are not counted.
              self->trackUploadFailure();
              self->apiFailedWithStatusCode(status, json, error, failure);
            });
      },
      failure);
}

// A save runs in steps: the file is sent, the cached copy is marked as saved, the store's new date
// is fetched, and the asset is promoted. A failed send ends the chain; a failed date fetch does
// not. The caller hears nothing until the promotion is settled, and success then carries the new
// name, if the promotion gave one.
void SVServicesManager::putAsset(const std::string& assetID, const std::string& path, int32_t lastViewedPage,
                                 const std::string& userBookmarksJSONString, SaveSuccess success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  gated(
      0,
      [weak, assetID, path, lastViewedPage, userBookmarksJSONString, success, failure] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self || assetID.empty()) return;
        // What is sent is the file as it is now: once the store has it, a cached copy in this state
        // holds nothing of its own (a write meanwhile leaves it changed).
        const auto sent = SVCobaltfenCacheEntry::copyStateOfFile(path);
        self->cfqRestClient_->putAsset(
            assetID, path, lastViewedPage, userBookmarksJSONString, currentAccessToken(),
            [weak, assetID, path, sent, success, failure] {
              Ref<SVServicesManager> self = weak.lock();
              if (!self) return;
              // The state taken before sending is passed, not the file's state now. If the file
              // was edited during the upload the two differ, and the edit still counts as unsaved.
              // Without a recorded state nothing is marked.
              if (sent) SVCobaltfenCacheManager::shared().setCopySavedForAssetID(assetID, sent, path);
              // The store's new date for the cache; whether or not it comes, the promotion follows
              // and the caller hears its outcome.
              self->getMetadata(
                  {SVCobaltfenFileMetadata::modified()}, {assetID},
                  [weak, assetID, path, success, failure](const Value& results) {
                    Ref<SVServicesManager> self = weak.lock();
                    if (!self) return;
                    const Value::Array* list = results.asArray();
                    // The answer is used only if it holds exactly one entry and that entry carries
                    // the id asked for. An empty list, two entries or another id leave the dates
                    // as they were, and the promotion goes ahead.
                    if (list && list->size() == 1 && (*list)[0].asDictionary() &&
                        (*list)[0][SVCobaltfenFileMetadata::Id()] == Value(assetID)) {
                      const std::string* modified = (*list)[0][SVCobaltfenFileMetadata::modified()].asString();
                      // A missing date and one that cannot be parsed both end as an empty
                      // optional, so neither overwrites a stored date.
                      if (std::optional<Date> date = modified ? UTCDate(*modified) : std::nullopt) {
                        // The cache entry and the file at `path` get the same date, so the two
                        // records agree on which version of the store they belong to.
                        SVCobaltfenCacheManager::shared().setModifiedDate(date, assetID, true);
                        SVServices::setCloudModifiedDate(date, path);
                      }
                    }
                    self->promote(assetID, success, failure);
                  },
                  [weak, assetID, success, failure](const Error&) {
                    if (Ref<SVServicesManager> self = weak.lock()) self->promote(assetID, success, failure);
                  });
            },
            self->mapped(failure));
        self->currentlySavingAssetID_ = assetID;
      },
      failure);
}

// Asks first whether the asset is already rooted and writes only if it is not. Both requests, and
// the address lookup before them, share one failure block.
void SVServicesManager::promote(const std::string& assetID, SaveSuccess success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  // Refused or failed, the promotion is reported as such, never mapped.
  auto refused = [failure](long, const SVCobaltfenRestClient::AnswerObject&, const std::optional<Error>&) {
    // The status and error are ignored on purpose: the file's content has already been saved by
    // this time, so the caller gets one distinct code that tells a failed promotion from a failed
    // save.
    if (failure) failure(sv::ServicesError(SVServicesConstants::servicesErrorCode_promotionFailure()));
  };
  withAddresses(
      [weak, assetID, success, refused] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        self->cfqRestClient_->getRootedForAsset(
            assetID, currentAccessToken(),
            [weak, assetID, success, refused](bool rooted) {
              Ref<SVServicesManager> self = weak.lock();
              if (!self) return;
              if (rooted) {
                // Nothing was changed, so there is no new name to report. The tracking below is
                // skipped too, as it counts only promotions made here.
                if (success) success(std::nullopt);
                return;
              }
              self->cfqRestClient_->putRootedForAsset(
                  assetID, true, currentAccessToken(),
                  [weak, success](const std::optional<std::string>& renamedTo) {
                    if (Ref<SVServicesManager> self = weak.lock()) self->trackPromotionSuccess();
                    // Called even if the manager is gone by now: only the tracking needs it, and
                    // the promotion has been accepted.
                    if (success) success(renamedTo);
                  },
                  refused);
            },
            refused);
      },
      [refused](const Error& error) { refused(0, {}, error); });
}

void SVServicesManager::postUnmanagedFile(const std::string& path, std::function<void(const std::string&)> success,
                                          Failure failure) {
  Weak<SVServicesManager> weak(this);
  // The manager is held weakly while the gate is pending, so a waiting request does not keep it
  // alive; if it has gone by then, nothing is sent.
  gated(
      0,
      [weak, path, success, failure] {
        if (Ref<SVServicesManager> self = weak.lock())
          self->cfqRestClient_->postUnmanagedFile(path, currentAccessToken(), success, self->mapped(failure));
      },
      failure);
}

// ---- Changes ----

void SVServicesManager::deleteAsset(const std::string& assetID, bool isFolder, std::function<void()> success,
                                    Failure failure) {
  // Only the store is asked to delete. This method does not touch the cache entry or a local file,
  // so a caller that needs them gone must see to it separately.
  Weak<SVServicesManager> weak(this);
  gated(
      0,
      [weak, assetID, isFolder, success, failure] {
        if (Ref<SVServicesManager> self = weak.lock())
          self->cfqRestClient_->deleteAsset(assetID, isFolder, currentAccessToken(), success, self->mapped(failure));
      },
      failure);
}

// The common path for single-key changes: moves and the last viewed page are both sent through
// here, differing only in key and value. Failures of the request pass through `mapped`, while
// those of the gate reach the caller directly.
void SVServicesManager::putMetadataWithKey(const std::string& key, const std::string& assetID, bool isFolder,
                                           const Value& value, bool allowAutoRename, MetadataSuccess success,
                                           Failure failure) {
  Weak<SVServicesManager> weak(this);
  gated(
      0,
      [weak, key, assetID, isFolder, value, allowAutoRename, success, failure] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self || assetID.empty()) return;
        self->cfqRestClient_->putMetadataWithKey(key, assetID, isFolder, value, allowAutoRename, currentAccessToken(),
                                                 success, self->mapped(failure));
      },
      failure);
}

void SVServicesManager::moveAssetID(const std::string& assetID, const std::optional<std::string>& parentID, bool isFolder,
                                    bool allowAutoRename, MetadataSuccess success, Failure failure) {
  std::optional<std::string> parent = parentID;
  // No parent and the placeholder root both mean the top folder, so both become the real root id.
  // If that id is not known yet, `parent` may remain empty and a null value is sent.
  if (!parent || *parent == cobaltFenPlaceholderRootID()) parent = rootID_;
  putMetadataWithKey(SVCobaltfenFileMetadata::parentIDKey(), assetID, isFolder, parent ? Value(*parent) : Value(),
                     allowAutoRename, std::move(success), std::move(failure));
}

void SVServicesManager::addFolderWithName(const std::string& name, const std::string& parentID,
                                          std::function<void(const std::optional<std::string>&)> success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  gated(
      0,
      [weak, name, parentID, success, failure] {
        Ref<SVServicesManager> self = weak.lock();
        if (!self) return;
        // The placeholder is resolved when the block runs, so a root id learned while the gate was
        // pending is used. Any other parent is passed on unchanged, as is the placeholder while no
        // root id is known.
        const std::string parent =
            parentID == cobaltFenPlaceholderRootID() && self->rootID_ ? *self->rootID_ : parentID;
        self->cfqRestClient_->postFolderWithName(name, parent, currentAccessToken(), success, self->mapped(failure));
      },
      failure);
}

void SVServicesManager::saveLastViewedPageNum(int32_t page, const std::string& assetID) {
  // The flag is set before the request and cleared in `settled`, so it marks the time during which
  // the store may not yet have the page.
  SVCobaltfenCacheManager::shared().setDirtyPageNumForEntryWithAssetID(assetID, true);
  Weak<SVServicesManager> weak(this);
  // One block serves both outcomes. The flag is cleared through the shared cache manager, so this
  // happens even if the services manager has gone; only the recent-files update depends on it.
  auto settled = [weak, assetID] {
    SVCobaltfenCacheManager::shared().setDirtyPageNumForEntryWithAssetID(assetID, false);
    if (Ref<SVServicesManager> self = weak.lock()) self->addFileToRecentFiles(assetID, nullptr, nullptr);
  };
  // The page is metadata on a file, hence the false for folder, and automatic renaming has no use
  // here since the name does not change.
  putMetadataWithKey(
      SVCobaltfenFileMetadata::lastPageNumKey(), assetID, false, Value(static_cast<int64_t>(page)), false,
      [settled](const std::optional<std::string>&) { settled(); }, [settled](const Error&) { settled(); });
}

void SVServicesManager::createPublicLinkForAssetID(const std::string& assetID, const std::optional<std::string>& fileName,
                                                   const std::optional<std::string>& contentType, uint64_t fileSize,
                                                   std::function<void(const URL&)> success, Failure failure) {
  Weak<SVServicesManager> weak(this);
  // Kept as a named block because it may be started twice over: at once when the service is ready,
  // or later, after the user has signed in. The access token is read inside it, so the later run
  // uses the token that the sign-in brought.
  auto send = [weak, assetID, fileName, contentType, fileSize, success, failure] {
    if (Ref<SVServicesManager> self = weak.lock())
      self->withAddresses(
          [weak, assetID, fileName, contentType, fileSize, success, failure] {
            if (Ref<SVServicesManager> self = weak.lock())
              self->cfqRestClient_->postPublicParcelWithAssetID(assetID, fileName, contentType, fileSize,
                                                                currentAccessToken(), success, self->mapped(failure));
          },
          failure);
  };
  // Goes to the auth manager directly, not through `gated`, because this method has to see the
  // failure first and decide whether a sign-in could still produce the link.
  SVServicesAuthManager::shared().executeForService(0, send, [send, failure](const Error& error) {
    const bool signIn = error.domain == SVServicesConstants::servicesNetworkErrorDomain() &&
                        (error.code == SVServicesConstants::servicesErrorCode_authenticationFailure() ||
                         error.code == SVServicesConstants::servicesErrorCode_networkAuthenticationFailure());
    // A sign-in cannot cure other errors, such as a lost network, so they go to the caller without
    // prompting.
    if (!signIn) {
      if (failure) failure(error);
      return;
    }
    // The link is made once the user has signed in; a sign-in given up is the caller's
    // authentication failure, so whoever waits for the link stops waiting.
    SVServicesAuthManager::shared().handleAuthFailure(error, -1, send, [failure, error] {
      // The caller is given the error that led to the sign-in, so giving up looks the same as
      // having had no sign-in at all.
      if (failure) failure(error);
    });
  });
}
