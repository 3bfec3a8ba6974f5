// Documents streaming in the services manager: the uploads the two queues hand over (the Outbox's
// into the cloud root, the streaming queue's into the automatic-upload folder), the checks that
// promote an identical streamed copy instead of uploading a document again, the digests, the
// recents decision and last-access updates, the refresh of the cloud recents and the decision
// whether the streaming interface is offered.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "Services/QorServicesManager.h"
#include "Services/QorServicesStreaming.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/crypto/CommonCrypto.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/HTTPSessionManager.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"

using mira::platform::Date;
using mira::platform::Error;
using mira::platform::FileManager;
using mira::platform::Object;
using mira::platform::Ref;
using mira::platform::Value;
using Completion = QorServicesManager::Completion;

namespace {

QorServicesManager& QsfServices() { return QorServicesManager::shared(); }

// Calling an empty std::function throws, and many completions here are optional, so they go
// through this check.
void QsfCall(const Completion& block) {
  if (block) block();
}

std::string QsfLastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The error_code overload keeps a failed lookup from throwing. An empty path, a folder and an
// unreadable place all count as not there.
bool QsfFileIsThere(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Tells failures worth another try later from final ones: the recents code queues a last-access
// update only when this is true.
bool QsfIsNetworkFailure(const Error& error) {
  return (error.domain == SVServicesConstants::servicesNetworkErrorDomain() &&
          error.code == SVServicesConstants::servicesErrorCode_networkFailure()) ||
         error.domain == mira::net::kURLErrorDomain;
}

Error QsfCocoaError(long code) { return Error{"NSCocoaErrorDomain", code, {}}; }
// The platform's "file not found" and "could not write".
constexpr long kCocoaFileNoSuchFile = 4;
constexpr long kCocoaFileWriteUnknown = 512;

// A name the store gave the document takes precedence over the local file name, so a document
// stored as "a 2.pdf" is searched under that name even if it is "a.pdf" on the device.
std::string QsfCloudName(const std::string& path) { return SVServices::cloudNameForFile(path).value_or(QsfLastComponent(path)); }

bool QsfIsPDF(const std::string& path) {
  std::string lower = path;
  // std::tolower is undefined for negative values, which a plain char can hold in UTF-8 names,
  // hence the cast to unsigned char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".pdf") == 0;
}

// One result of a name search: each member only when it is a text.
struct QsfFound {
  // An absent member stays apart from an empty text. Two absent optionals compare equal, though,
  // so the callers test for presence before they compare digests or folders.
  std::optional<std::string> id, name, parentID, md5;
};

std::optional<std::string> QsfTextMember(const Value::Dictionary& d, const std::string& key) {
  auto it = d.find(key);
  if (it == d.end()) return std::nullopt;
  const std::string* text = it->second.asString();
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// An answer that is not a list gives no results, and the callers treat that like a search without
// a match. Elements that are not dictionaries are dropped.
std::vector<QsfFound> QsfResults(const Value& answer) {
  std::vector<QsfFound> out;
  const Value::Array* list = answer.asArray();
  if (!list) return out;
  for (const Value& element : *list) {
    const Value::Dictionary* d = element.asDictionary();
    if (!d) continue;
    out.push_back({QsfTextMember(*d, SVCobaltfenFileMetadata::Id()), QsfTextMember(*d, SVCobaltfenFileMetadata::nameKey()),
                   QsfTextMember(*d, SVCobaltfenFileMetadata::parentIDKey()),
                   QsfTextMember(*d, SVCobaltfenFileMetadata::md5Digest())});
  }
  return out;
}

// Builds {"q": {name}, "metadata": [...]}. The four requested members are the ones QsfResults
// reads, so a new field in QsfFound has to be requested here too.
Value QsfNameQuery(const std::string& name) {
  Value::Dictionary q;
  q[SVCobaltfenFileMetadata::nameKey()] = Value(name);
  Value::Dictionary query;
  query["q"] = Value(q);
  query["metadata"] = Value(Value::Array{Value(SVCobaltfenFileMetadata::Id()), Value(SVCobaltfenFileMetadata::nameKey()),
                                         Value(SVCobaltfenFileMetadata::parentIDKey()),
                                         Value(SVCobaltfenFileMetadata::md5Digest())});
  return Value(query);
}

// Runs `next` once the automatic-upload folder's id is known; `failed` when it cannot be fetched.
void QsfWithAutoUploadID(const Completion& next, const std::function<void(const Error&)>& failed) {
  // With a known id `next` runs at once, inside this call; otherwise it runs after the fetch.
  // Callers have to cope with both orders.
  if (QsfServices().autoUploadID()) return next();
  QsfServices().getSystemFoldersWithSuccess([next](const Value&) { next(); }, failed);
}

// Reads the file in blocks of 64 KiB, so its size does not matter for memory, and returns 32
// lower-case hex digits. The callers compare that text with the store's digest as it stands. A
// file that cannot be opened or read to its end gives none.
std::optional<std::string> QsfHexMD5OfFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  platform::crypto::DigestContext md5(platform::crypto::DigestAlgorithm::kMD5);
  std::vector<char> buffer(1 << 16);
  bool ok = md5.ok();
  size_t n;
  while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) ok = md5.Update(buffer.data(), n);
  // fread returns 0 at the end of the file and on an error alike. Without this test a broken read
  // would give the digest of only the first part. It has to come before fclose, which ends the use
  // of `f`.
  ok = ok && !std::ferror(f);
  std::fclose(f);
  uint8_t digest[16];
  if (!ok || !md5.Final(digest)) return std::nullopt;
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : digest) {
    // The high half of the byte comes first: 0xA7 gives 10, "a", and then 7, "7".
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

std::optional<Date> QsfParsedDate(const Value::Dictionary& d, const std::string& key) {
  const std::optional<std::string> text = QsfTextMember(d, key);
  if (!text || text->empty()) return std::nullopt;
  // Only a text that does not parse is turned into "no date"; other exceptions pass through.
  try {
    return NSDate_BuildingBlocks::dateWithUTCDateString(*text);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

}  // namespace

// ---- digests and cancellation ----

mira::platform::SerialQueue& QorServicesManager::md5StringCalculationDispatchQueue() {
  // Process-wide, like the manager: never destroyed.
  static auto* queue = new mira::platform::SerialQueue("QorServicesMD5StringCaclculationDispatchQueue");
  return *queue;
}

// The serial queue digests one file at a time, away from the main thread, and the completion runs
// on the main queue. An unreadable file is reported as an empty digest, not through a separate
// failure path.
void QorServicesManager::md5StringForFileWithPath(const std::string& path,
                                                  std::function<void(const std::optional<std::string>&)> completion) {
  // The completion only passes through the digest queue (moved on, never called or released there).
  md5StringCalculationDispatchQueue().async([path, completion = std::move(completion)]() mutable {
    std::optional<std::string> md5 = QsfHexMD5OfFile(path);
    mira::platform::MainQueue::async([completion = std::move(completion), md5 = std::move(md5)] {
      if (completion) completion(md5);
    });
  });
}

void QorServicesManager::cancelPostAssetTaskWithDescription(const std::string& taskDescription) {
  // Uploads of the streaming queue carry qsfAutoUploadTaskDescription() as their description,
  // while those of the Outbox are sent without one.
  cfqRestClient().cancelPostAssetTaskWithDescription(taskDescription);
}

void QorServicesManager::uploadFileWithThumbnail(const std::string& path, const std::string& parentID,
                                                 int32_t lastViewedPage, const std::string& userBookmarksJSONString,
                                                 const std::optional<std::string>& taskDescription, UploadSuccess success,
                                                 Failure failure, Progress progress) {
  // uploadFile takes the progress block before the success block, the reverse of this method's own
  // order.
  uploadFile(
      path, parentID, lastViewedPage, userBookmarksJSONString, taskDescription, std::move(progress),
      [path, success](const std::string& assetID, const std::optional<std::string>& cachePath) {
        // The thumbnail is copied before `success` runs, because the success block of a streaming
        // upload may lead to the removal of the file at `path`. Without a cache path `success` is
        // still called, and the callers here treat that as a broken answer.
        if (cachePath) {
          if (const auto& copy = libraryRecords().copyThumbnail) copy(path, *cachePath);
        }
        if (success) success(assetID, cachePath);
      },
      std::move(failure));
}

// ---- the streaming checks ----

void QorServicesManager::performQSFChecksForFile(const std::string& path, bool isModalUpload,
                                                 UploadIfRequired uploadIfRequired, ChecksSuccess success,
                                                 Failure failure) {
  // The checks have three ends: `success` with an asset that already exists, `uploadIfRequired`
  // through the streaming queue's own checks, or `failure`. A failed search, folder fetch or
  // digest is no failure here; it only means that no identical copy was found, and the streaming
  // queue's checks decide.
  if (!QsfFileIsThere(path)) {
    if (failure) failure(QsfCocoaError(kCocoaFileNoSuchFile));
    return;
  }
  auto queueChecks = [path, uploadIfRequired] { QorServicesStreaming::shared().performQSFChecksForFile(path, uploadIfRequired); };
  const std::string name = QsfCloudName(path);
  // Marks the asset in the automatic-upload folder as rooted instead of sending the same bytes
  // again. A modal upload the user cancelled ends without any callback; this is tested before the
  // request and again when the answer arrives, since the cancellation can fall in between.
  auto promote = [path, name, isModalUpload, success, failure](const std::string& assetID) {
    if (isModalUpload && QsfServices().modalUploadCanceled()) return;
    QsfServices().putRootedForAsset(
        assetID, true,
        [path, name, isModalUpload, success, failure, assetID](const std::optional<std::string>& renamedTo) {
          if (isModalUpload && QsfServices().modalUploadCanceled()) return;
          QsfServices().trackClass1PromotionSuccess();
          const bool renamed = renamedTo && !renamedTo->empty();
          if (renamed && SVServicesAuthManager::shared().isSignedIn()) SVServices::setCloudName(*renamedTo, path);
          // The cache path has to carry the name the store now uses, so a rename in the answer
          // goes before the name that was searched for.
          const std::optional<std::string> cachePath =
              SVServices::cobaltFenFilePathForAssetID(assetID, renamed ? *renamedTo : name, true);
          if (!cachePath) {
            // The store answered a name no local file can carry.
            if (failure) failure(sv::JSONParsingError());
            return;
          }
          // The digests matched, so the local document can fill the cache without a download. A
          // file already at that place is left as it is.
          if (!FileManager::fileExists(*cachePath)) FileManager::copyItem(path, *cachePath);
          if (success) success(assetID, *cachePath);
        },
        [failure](const Error& error) {
          if (failure) failure(error);
        });
  };
  searchWithJSONQuery(
      QsfNameQuery(name),
      [path, name, queueChecks, promote](const Value& answer) {
        std::vector<QsfFound> found = QsfResults(answer);
        if (found.empty()) return queueChecks();
        QsfWithAutoUploadID(
            [path, name, found, queueChecks, promote] {
              const std::optional<std::string>& folder = QsfServices().autoUploadID();
              const QsfFound* match = nullptr;
              for (const QsfFound& f : found) {
                // The parent is tested for presence first, because an absent parent would equal an
                // absent folder id. The name is compared again, so a looser match by the search
                // does not count.
                if (f.parentID && f.parentID == folder && f.name == name) {
                  match = &f;
                  break;
                }
              }
              if (!match) return queueChecks();
              // `match` points into `found`, which belongs to this callback and may be gone when
              // the digest arrives. The id and digest are therefore copied into the next closure.
              QsfServices().md5StringForFileWithPath(
                  path, [id = match->id, digest = match->md5, queueChecks, promote](const std::optional<std::string>& md5) {
                    // `md5` has to be present before the comparison: an unreadable file and an
                    // asset without a digest are both empty and would otherwise pass as identical.
                    if (id && !id->empty() && md5 && md5 == digest) return promote(*id);
                    queueChecks();
                  });
            },
            [queueChecks](const Error&) { queueChecks(); });
      },
      [queueChecks](const Error&) { queueChecks(); });
}

// ---- the Outbox's uploads ----

void QorServicesManager::uploadFileWithFileInfo(QorServicesQueuedTransfer& fileInfo) {
  // The entry stays alive until its transfer has reported.
  auto keep = std::make_shared<Ref<Object>>(&fileInfo.transferObject());
  // `entry` is only as good as `keep`, so the closures below capture the two together.
  QorServicesQueuedTransfer* entry = &fileInfo;
  auto failed = [keep, entry](const Error& error) { QsfServices().uploadFailedWithFileInfo(*entry, error); };
  // Common end for a promoted copy and for a fresh upload, so both update the entry, the Outbox,
  // the cache and the recents in the same way.
  auto done = [keep, entry, failed](const std::string& assetID, const std::string& cachePath) {
    if (assetID.empty()) return failed(sv::JSONParsingError());
    // A differing name means the store did not keep the one that was sent, and the user is told
    // the new one. The comparison has to come before setTransferPath below, which replaces the old
    // path.
    if (QsfLastComponent(cachePath) != QsfLastComponent(entry->transferPath())) {
      MiraToast::initWithText(talvoreader::FormatStringArgument(
                                  talvoreader::QorGetLocalizedString("IDS_CLOUD_UPLOAD_DUPLICATE_ERROR"), QsfLastComponent(cachePath)))
          ->show();
    }
    // Kept for the recents update below, which needs the path the document had before it got its
    // place in the cache.
    const std::string oldPath = entry->transferPath();
    entry->setTransferPath(cachePath);
    entry->setTransferAssetID(assetID);
    QorServicesOutbox::shared().successfulTransferForFile(*entry);
    const SVCobaltfenFileMetadata& metadata = entry->transferMetadata();
    QsfServices().updateCacheAndRecentsAfterUploadForAssetID(assetID, cachePath, oldPath, metadata.modifiedDate(), true,
                                                          metadata.size(), nullptr);
  };
  auto run = [keep, entry, failed, done] {
    const std::string path = entry->transferPath();
    QsfServices().performQSFChecksForFile(
        path, false,
        [keep, entry, failed, done, path](const std::optional<std::string>&) {
          // Always a new asset in the root, whatever streaming uploaded before.
          const SVCobaltfenFileMetadata& metadata = entry->transferMetadata();
          // The new asset goes into the cloud root, without a task description. An answer that
          // lacks a cache path fails the entry, because `done` needs a path to give it.
          QsfServices().uploadFileWithThumbnail(
              path, QsfServices().rootID().value_or(std::string()), metadata.lastPageNum(),
              metadata.userBookmarksJSONString().value_or("[]"), std::nullopt,
              [done, failed](const std::string& assetID, const std::optional<std::string>& cachePath) {
                if (!cachePath) return failed(sv::JSONParsingError());
                done(assetID, *cachePath);
              },
              failed);
        },
        done, failed);
  };
  // The root id has to be known before `run`, since the upload names it as the parent. If the
  // system folders cannot be fetched, the entry fails.
  if (rootID()) return run();
  getSystemFoldersWithSuccess([run](const Value&) { run(); }, failed);
}

// ---- the streaming queue's uploads ----

void QorServicesManager::uploadQSFFileWithFileInfo(QorServicesQueuedTransfer& fileInfo) {
  // Does not upload straight away: addFileToRecentFiles first looks for the document in the store
  // and then calls either `upload` or `notRequired`. In the second case the entry simply leaves
  // the queue.
  auto keep = std::make_shared<Ref<Object>>(&fileInfo.transferObject());
  QorServicesQueuedTransfer* entry = &fileInfo;
  auto failed = [keep, entry](const Error& error) { QsfServices().uploadFailedWithFileInfo(*entry, error); };
  const std::optional<std::string> localPath = QorServicesStreaming::shared().localFilePathOf(fileInfo);
  auto notRequired = [keep, entry] { QorServicesStreaming::shared().dequeueFile(*entry); };
  auto upload = [keep, entry, failed, localPath] {
    QsfWithAutoUploadID(
        [keep, entry, localPath] {
          // The searches and fetches before this point take time, and the document can vanish
          // meanwhile. The entry is then dequeued by its path instead of being reported as failed.
          if (!localPath || !QsfFileIsThere(*localPath)) {
            QorServicesStreaming::shared().dequeueFileWithLocalFilePath(localPath.value_or(std::string()), true);
            return;
          }
          QsfServices().sendQSFUpload(*entry, *localPath);
        },
        failed);
  };
  const std::string& assetID = fileInfo.transferMetadata().assetID();
  // A missing local path is passed as an empty text. Without an asset id no file is found there,
  // so the entry is dequeued, by `notRequired` or by the file test in `upload`.
  addFileToRecentFiles(localPath.value_or(std::string()), assetID.empty() ? std::nullopt : std::optional(assetID), upload,
                       notRequired);
}

// Copies the document into the class 3 folder, uploads that copy, records the result and closes
// the entry. If an earlier attempt was already sent, its result is looked for first, so that the
// same document does not end up in the folder twice.
void QorServicesManager::sendQSFUpload(QorServicesQueuedTransfer& fileInfo, const std::string& localPath) {
  auto keep = std::make_shared<Ref<Object>>(&fileInfo.transferObject());
  QorServicesQueuedTransfer* entry = &fileInfo;
  auto failed = [keep, entry](const Error& error) { QsfServices().uploadFailedWithFileInfo(*entry, error); };
  // The upload is complete: the entry names the cloud cache copy and the asset.
  auto completed = [keep, entry](const std::string& cachePath, const std::string& assetID) {
    // The path is replaced last, because the upload's success block still reads the path of the
    // temporary copy from the entry.
    entry->setTransferPath(cachePath);
    entry->setTransferAssetID(assetID);
    QorServicesStreaming::shared().successfulTransferForFile(*entry);
  };
  // The store holds the document as `assetID` under `cloudName`: the local document learns the
  // name, the cache and the recents learn the asset, then `next`.
  auto record = [entry, localPath](const std::string& assetID, const std::string& cachePath, const Completion& next) {
    // The name is stored only when it differs from the local one and someone is signed in.
    // QsfCloudName then finds it in later searches.
    if (QsfLastComponent(cachePath) != QsfLastComponent(localPath) && SVServicesAuthManager::shared().isSignedIn())
      SVServices::setCloudName(QsfLastComponent(cachePath), localPath);
    const SVCobaltfenFileMetadata& metadata = entry->transferMetadata();
    // `next` is handed on instead of being called here, so closing the entry is left to the update
    // of the cache and the recents.
    QsfServices().updateCacheAndRecentsAfterUploadForAssetID(assetID, cachePath, localPath, metadata.modifiedDate(), false,
                                                          metadata.size(), next);
  };
  auto send = [keep, entry, failed, completed, record, localPath] {
    // The copy is named after the document's last path component alone, so documents of the same
    // name in different folders share this place.
    const std::string copy = SVServices::pathToCobaltfenClass3Folder() + "/" + QsfLastComponent(localPath);
    std::function<void(bool)> copied = [keep, entry, failed, completed, record, copy](bool ok) {
      // A copy that failed ends the entry (a file error) rather than leaving it running.
      if (!ok) return failed(QsfCocoaError(kCocoaFileWriteUnknown));
      // From here until `completed` the entry names the temporary copy, not the local document.
      entry->setTransferPath(copy);
      // Stored before the upload is sent: a later attempt then looks for what this one left.
      QorServicesStreaming::shared().setUploadAttemptStarted(*entry);
      const SVCobaltfenFileMetadata& metadata = entry->transferMetadata();
      QsfServices().uploadFileWithThumbnail(
          copy, QsfServices().autoUploadID().value_or(std::string()), metadata.lastPageNum(),
          metadata.userBookmarksJSONString().value_or("[]"), qsfAutoUploadTaskDescription(),
          [keep, entry, failed, completed, record](const std::string& assetID, const std::optional<std::string>& cachePath) {
            // An answer without an asset is a broken answer: the entry ends instead of running on.
            if (assetID.empty() || !cachePath) return failed(sv::JSONParsingError());
            // Size and path are read before `record`, since its continuation replaces the entry's
            // path with the cache path. Read later, the path would name the cache copy, and that
            // file would be removed.
            const uint64_t size = entry->transferMetadata().size();
            const std::string uploaded = entry->transferPath();
            record(assetID, *cachePath, [completed, assetID, cachePath = *cachePath, uploaded] {
              // The temporary copy goes only after the result is recorded. When the upload fails
              // it stays, and the next attempt replaces it.
              if (QsfFileIsThere(uploaded)) FileManager::removeItem(uploaded);
              completed(cachePath, assetID);
            });
            if (const auto& track = libraryRecords().trackAutoUploadSuccess) track(size);
          },
          failed);
    };
    // Off the main thread; only the two paths are used there, the continuation moves through.
    QsfServices().autoUploadFileCopyDispatchQueue().async([localPath, copy, copied = std::move(copied)]() mutable {
      // An earlier attempt may have left a copy under this name, which would be out of date if the
      // document has changed since.
      if (FileManager::fileExists(copy)) FileManager::removeItem(copy);
      // With the hook set, the thumbnail is copied along with the file; without it only the file
      // is. Either way the result returns to the main queue, where the entry may be touched.
      const auto& copyHook = libraryRecords().copyItemAndThumbnail;
      const bool ok = copyHook ? copyHook(localPath, copy) : FileManager::copyItem(localPath, copy);
      mira::platform::MainQueue::async([copied = std::move(copied), ok] { copied(ok); });
    });
  };
  // On a first attempt nothing can be in the store yet, so the digest and the search are saved.
  if (!QorServicesStreaming::shared().uploadAttemptStartedOf(fileInfo)) return send();
  // An earlier attempt was sent and may have reached the store (its answer lost, or the
  // application stopped): a copy in the automatic-upload folder with the document's digest and
  // size is that upload's result.
  md5StringForFileWithPath(localPath, [keep, failed, completed, record, send, localPath](const std::optional<std::string>& md5) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(localPath, ec);
    // Without a digest, a size or the folder id an earlier result cannot be recognised, so the
    // document is sent again.
    if (!md5 || ec || !QsfServices().autoUploadID()) return send();
    Value::Dictionary q;
    // The search goes by digest and folder, not by name, because the store may have kept the
    // earlier upload under another name.
    q[SVCobaltfenFileMetadata::md5Digest()] = Value(*md5);
    q[SVCobaltfenFileMetadata::parentIDKey()] = Value(*QsfServices().autoUploadID());
    Value::Dictionary query;
    query["q"] = Value(q);
    query["metadata"] = Value(Value::Array{Value(SVCobaltfenFileMetadata::Id()), Value(SVCobaltfenFileMetadata::nameKey()),
                                           Value(SVCobaltfenFileMetadata::sizeKey())});
    QsfServices().searchWithJSONQuery(
        Value(query),
        [completed, record, send, localPath, size](const Value& answer) {
          if (const Value::Array* list = answer.asArray()) {
            for (const Value& element : *list) {
              const Value::Dictionary* d = element.asDictionary();
              if (!d) continue;
              const std::optional<std::string> id = QsfTextMember(*d, SVCobaltfenFileMetadata::Id());
              const std::optional<std::string> name = QsfTextMember(*d, SVCobaltfenFileMetadata::nameKey());
              auto it = d->find(SVCobaltfenFileMetadata::sizeKey());
              const auto found = it == d->end() ? std::nullopt : it->second.numberValue();
              // The size arrives as a number of either kind and is compared as a double, which is
              // exact for whole numbers up to 2^53. An element that lacks its id, name or size is
              // passed over, not taken as a match.
              if (!id || id->empty() || !name || !found || *found != static_cast<double>(size)) continue;
              const std::optional<std::string> cachePath = SVServices::cobaltFenFilePathForAssetID(*id, *name, true);
              if (!cachePath) continue;
              // The uploaded bytes equal the local document's, so it can serve as the cache copy
              // that the lost answer would have led to.
              if (!FileManager::fileExists(*cachePath)) FileManager::copyItem(localPath, *cachePath);
              // `send` did not run in this attempt, so the path of the copy left by the earlier
              // one is built again by the same rule. Both places have to change together.
              const std::string copy = SVServices::pathToCobaltfenClass3Folder() + "/" + QsfLastComponent(localPath);
              // The first match ends the search, and the entry finishes through the same `record`
              // and `completed` as after a real upload.
              return record(*id, *cachePath, [completed, id = *id, cachePath = *cachePath, copy] {
                if (QsfFileIsThere(copy)) FileManager::removeItem(copy);
                completed(cachePath, id);
              });
            }
          }
          // Reached only when the store answered and listed no match. A search that failed ends in
          // `failed` instead, since it does not tell whether the earlier upload arrived.
          send();
        },
        failed);
  });
}

// ---- recents and last access ----

void QorServicesManager::addFileToRecentFiles(const std::string& path, const std::optional<std::string>& assetID,
                                              const Completion& completion) {
  // `completion` serves both outcomes: it goes to the upload workflow, or runs as the "not
  // required" block when no upload is needed.
  Completion upload = [path, completion] {
    // The page and bookmarks are read when the upload is decided, not when this method is called,
    // so changes made during the searches are included. Missing hooks give page 0 and no
    // bookmarks.
    const auto& pageOf = libraryRecords().lastViewedPage;
    const auto& bookmarksOf = libraryRecords().userBookmarksJSONString;
    QsfServices().initiateAutoUploadWorkflowForFile(path, pageOf ? pageOf(path).value_or(0) : 0,
                                                 bookmarksOf ? bookmarksOf(path) : std::nullopt, completion);
  };
  addFileToRecentFiles(path, assetID, upload, completion);
}

// Decides between touching an existing asset and uploading. A known id is touched at once;
// otherwise the document is searched by name and digest, and a match is touched. Without a match,
// or when the search or the folder fetch fails, `uploadBlock` runs.
void QorServicesManager::addFileToRecentFiles(const std::string& path, const std::optional<std::string>& assetID,
                                              const Completion& uploadBlock, const Completion& uploadNotRequiredBlock) {
  auto later = [path](const std::string& id) { QorServicesStreaming::shared().queueLastAccessUpdate(path, id); };
  auto touch = [path, later, uploadNotRequiredBlock](const std::string& id) {
    // The base class's version is named explicitly: it sends the last access for an id, while the
    // overloads of this class would start the decision again.
    QsfServices().SVServicesManager::addFileToRecentFiles(
        id,
        [path, uploadNotRequiredBlock] {
          // Once the store lists the access, a document outside the cloud folder gives up its
          // local entry in the recents. A cloud file keeps its entry, as its path is the cloud
          // one.
          if (!SVServices::isCobaltfenFile(path)) {
            if (const auto& remove = libraryRecords().removeRecentFilesWithPath) remove(path);
          }
          QsfCall(uploadNotRequiredBlock);
        },
        [later, id, uploadNotRequiredBlock](const Error& error) {
          // Only a network failure is queued for later; other errors drop the update. In both
          // cases no upload is needed, because the asset exists.
          if (QsfIsNetworkFailure(error)) later(id);
          QsfCall(uploadNotRequiredBlock);
        });
  };
  const bool hasAsset = assetID && !assetID->empty();
  SVServicesAuthManager::shared().executeForService(
      0,
      [path, assetID, hasAsset, touch, uploadBlock, uploadNotRequiredBlock] {
        // Touching a known asset depends neither on streaming being enabled nor on the local file
        // being there.
        if (hasAsset) return touch(*assetID);
        if (QsfServices().qsfDocumentsStreamingEnabledState() != Enabled || !QsfFileIsThere(path))
          return QsfCall(uploadNotRequiredBlock);
        const std::string name = QsfCloudName(path);
        QsfServices().searchWithJSONQuery(
            QsfNameQuery(name),
            [path, name, touch, uploadBlock](const Value& answer) {
              std::vector<QsfFound> found = QsfResults(answer);
              if (found.empty()) return QsfCall(uploadBlock);
              QsfWithAutoUploadID(
                  [path, name, found, touch, uploadBlock] {
                    std::vector<QsfFound> named;
                    // Unlike performQSFChecksForFile, this keeps matches from any folder: an
                    // identical document elsewhere in the cloud also makes an upload needless.
                    for (const QsfFound& f : found)
                      if (f.name == name) named.push_back(f);
                    if (named.empty()) return QsfCall(uploadBlock);
                    QsfServices().md5StringForFileWithPath(
                        path, [path, named, touch, uploadBlock](const std::optional<std::string>& md5) {
                          std::optional<std::string> match;
                          const std::optional<std::string>& folder = QsfServices().autoUploadID();
                          for (const QsfFound& f : named) {
                            // An absent digest is ruled out first, since it would equal the absent
                            // digest of a result.
                            if (!md5 || f.md5 != md5 || !f.id) continue;
                            match = f.id;
                            // A copy in the automatic-upload folder is preferred and ends the
                            // loop; otherwise the last match stays. With matches A elsewhere, B in
                            // the folder and C elsewhere, B is taken; with only A and C, it is C.
                            if (folder && f.parentID == folder) break;
                          }
                          if (!match) return QsfCall(uploadBlock);
                          touch(*match);
                          QorServicesStreaming::shared().setDirty(QsfIsPDF(path), path);
                        });
                  },
                  [uploadBlock](const Error&) { QsfCall(uploadBlock); });
            },
            [uploadBlock](const Error&) { QsfCall(uploadBlock); });
      },
      [hasAsset, assetID, later, uploadBlock, uploadNotRequiredBlock](const Error& error) {
        // Three cases: a refusal that is not the network's needs no upload; a network failure
        // without an id runs `uploadBlock`; one with an id queues the last access instead.
        if (!QsfIsNetworkFailure(error)) return QsfCall(uploadNotRequiredBlock);
        if (!hasAsset) return QsfCall(uploadBlock);
        later(*assetID);
        // The update waits in the streaming queue; the caller's work goes on.
        QsfCall(uploadNotRequiredBlock);
      });
}

void QorServicesManager::updateLastAccessForFileInfo(QorServicesQueuedTransfer& fileInfo) {
  auto keep = std::make_shared<Ref<Object>>(&fileInfo.transferObject());
  QorServicesQueuedTransfer* entry = &fileInfo;
  // Sends an update that `later` had queued. It calls the base class directly, so a further
  // failure goes back to this entry through putMetadataFailed and does not queue a second one.
  SVServicesManager::addFileToRecentFiles(
      fileInfo.transferMetadata().assetID(),
      [keep, entry] {
        // The path is read before the queue is told of the success, so the recents step below does
        // not depend on what the queue does with the entry.
        const std::string path = entry->transferPath();
        QorServicesStreaming::shared().successfulTransferForFile(*entry);
        if (!SVServices::isCobaltfenFile(path)) {
          if (const auto& remove = libraryRecords().removeRecentFilesWithPath) remove(path);
        }
      },
      [keep, entry](const Error& error) { QorServicesStreaming::shared().putMetadataFailed(*entry, error); });
}

void QorServicesManager::refreshQSFList(const Completion& success, const std::function<void(const Error&)>& failure) {
  getMostRecentFiles(
      maxQSFFilesToFetch(),
      [success](const Value& answer) {
        std::vector<std::string> kept;
        const LibraryRecords& records = libraryRecords();
        if (const Value::Array* list = answer.asArray()) {
          for (const Value& element : *list) {
            const Value::Dictionary* d = element.asDictionary();
            if (!d) continue;
            const std::optional<std::string> id = QsfTextMember(*d, SVCobaltfenFileMetadata::Id());
            const std::optional<std::string> lastAccessText = QsfTextMember(*d, SVCobaltfenFileMetadata::lastAccess());
            // A member that names another kind than a file (or a folder's content type) skips the
            // element; the store leaves both out of answers that did not ask for them, and only
            // files carry a last access.
            const std::optional<std::string> kind = QsfTextMember(*d, "object_type");
            const std::optional<std::string> contentType = QsfTextMember(*d, SVCobaltfenFileMetadata::contentType());
            if ((kind && *kind != "file") || contentType == SVCobaltfenFileMetadata::folderMimeType() || !id ||
                !lastAccessText)
              continue;
            // The id is kept before the name and dates are checked. A file whose date does not
            // parse is not added again, but an entry it already has in the recents survives the
            // clearing below.
            kept.push_back(*id);
            const std::optional<std::string> name = QsfTextMember(*d, SVCobaltfenFileMetadata::nameKey());
            const std::optional<Date> modified = QsfParsedDate(*d, SVCobaltfenFileMetadata::modified());
            const std::optional<Date> lastAccess = QsfParsedDate(*d, SVCobaltfenFileMetadata::lastAccess());
            uint64_t size = 0;
            auto it = d->find(SVCobaltfenFileMetadata::sizeKey());
            if (it != d->end()) {
              const auto n = it->second.numberValue();
              // Converting a negative, infinite or too large double to uint64_t is undefined. The
              // limit 1.8e19 lies just under 2^64, about 1.845e19; anything outside the range
              // leaves the size at 0.
              if (n && std::isfinite(*n) && *n >= 0 && *n < 1.8e19) size = static_cast<uint64_t>(*n);
            }
            if (name && modified && lastAccess && records.addRecentFile)
              records.addRecentFile(*id, *name, size, modified, lastAccess);
          }
        }
        // Clearing comes after the loop, because only then does `kept` hold the ids of the whole
        // answer.
        if (records.clearCloudRecentsNotIn) records.clearCloudRecentsNotIn(kept);
        QsfCall(success);
      },
      [failure](const Error& error) {
        if (failure) failure(error);
      });
}

// ---- the streaming status ----

namespace {

// Asks the store for the golden ticket of a user who is not known to be eligible. Each path with a
// callback ends in `tried`, whether the ticket was there, asked for too recently, fetched or
// refused.
void AnonymousCohortCheck(const Completion& tried) {
  QorServicesManager& services = QsfServices();
  if (services.qsfGoldenTicket()) return QsfCall(tried);
  // Without a callback no request is sent, so a plain query of the state causes no traffic.
  if (!tried) return;
  BBPrefs& prefs = BBPrefs::shared();
  const std::optional<Date> stamp = prefs.get_qsfGoldenTicketTimeStamp();
  // Within the interval since the last attempt the stored answer stands, and the callback runs at
  // once.
  if (stamp && Date::now().timeIntervalSinceDate(*stamp) < QorServicesManager::qsfGoldenTicketIntervalSinceLastFetched())
    return tried();
  // The stamp is set before the request, so a failed fetch also counts against the interval and a
  // second call in the meantime does not send another. A successful answer sets it anew.
  prefs.set_qsfGoldenTicketTimeStamp(Date::now());
  services.fetchQSFGoldenTicketAnonymousWithSuccess(
      [tried](bool goldenTicket) {
        BBPrefs::shared().set_qsfGoldenTicketTimeStamp(Date::now());
        // The ticket is stored before the visibility is updated and before `tried`, so a caller
        // that asks again from the callback sees the new state.
        QsfServices().setQsfGoldenTicket(goldenTicket);
        if (goldenTicket) QsfServices().updateQSFUserPrefUIVisible();
        tried();
      },
      [tried](const Error&) { tried(); });
}

}  // namespace

// Returns what is known now and refreshes it for later. The callback says that the refresh is
// over, whatever its result, and the caller then asks again for the current answer.
bool QorServicesManager::shouldShowDocumentsStreamUIWithStrictEnforcement(bool strict, const Completion& triedFetchingStatus) {
  if (!SVServicesAuthManager::shared().isSignedIn()) {
    const bool answer = qsfGoldenTicket();
    AnonymousCohortCheck(triedFetchingStatus);
    return answer;
  }
  bool answer = qsfUIVisible();
  // The strict answer is for offering to turn streaming on: with the interface visible and
  // streaming already enabled it is false, while the plain answer is true.
  if (strict) answer = answer && qsfDocumentsStreamingEnabledState() != Enabled;
  // Comes after `answer` was read, so a visibility changed here shows only from the next call on.
  updateQSFUserPrefUIVisible();
  if (triedFetchingStatus) {
    fetchUsersQSFPrefsWithSuccess(
        [triedFetchingStatus] {
          // The anonymous check is a second chance for users whose own preferences do not make the
          // interface visible. If fetching the preferences fails, it is skipped and the callback
          // runs directly.
          if (QsfServices().qsfUIVisible()) return triedFetchingStatus();
          AnonymousCohortCheck(triedFetchingStatus);
        },
        [triedFetchingStatus](const Error&) { triedFetchingStatus(); });
  }
  return answer;
}

void QorServicesManager::updateQSFInfoWithCompletion(const Completion& completion) {
  // Called for the refresh alone, so the answer is ignored. With no completion nothing is fetched:
  // a signed-in user gets only the local update of the visibility.
  shouldShowDocumentsStreamUIWithStrictEnforcement(false, completion);
}
