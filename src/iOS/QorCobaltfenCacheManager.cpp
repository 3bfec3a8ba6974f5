/*
 * Adds the application's own bookkeeping to the cloud file cache, so that the Outbox queue, the
 * recent files list and the thumbnails follow what happens to a cached copy. The class registers
 * itself as the base's single instance before main, and everything later goes through that one
 * object. Migration converts an older list of files once and then reloads the list from the
 * preferences. Removal passes through checks that hold back copies with unsent changes. A metadata
 * refresh asks the store about the listed files, applies the answer entry by entry and commits at
 * the end.
 */
#include "reader_ios_src/QorCobaltfenCacheManager.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "Services/SVServicesManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/FileManager.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraCobaltfenCacheEntry.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "services_app/QorServices.h"

using mira::platform::Date;
using mira::platform::FileManager;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Object;
using mira::platform::Ref;
using mira::platform::Value;
using Paths = NSString_NSPathUtilities_BuildingBlocks;

namespace {

// Unlike a path-aware split, this keeps nothing after a trailing slash: "a/b" gives "b", "a/"
// gives an empty string, and a name without a slash is returned whole.
std::string LastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Turns the parser's exception into an empty result, so one malformed date in a reply does not
// break off the handling of the other entries.
std::optional<Date> UTCDate(const std::string& text) {
  try {
    return NSDate_BuildingBlocks::dateWithUTCDateString(text);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// Every program that holds this class makes it the cache's one instance before main runs.
const bool kInstalled = (QorCobaltfenCacheManager::installAsSharedInstance(), true);

}  // namespace

// Has to run before the base first makes its shared instance, as the hook decides which class that
// instance gets.
void QorCobaltfenCacheManager::installAsSharedInstance() {
  SVCobaltfenCacheManager::setSharedCacheManagerInstanceHook(
      [] { return Ref<SVCobaltfenCacheManager>(mira::platform::make<QorCobaltfenCacheManager>()); });
}

QorCobaltfenCacheManager& QorCobaltfenCacheManager::shared() {
  static QorCobaltfenCacheManager* instance = [] {
    // Installing again covers a call from another file's static initializer that happens to run
    // before kInstalled is set; the order of initializers between source files is not fixed.
    installAsSharedInstance();
    auto* made = dynamic_cast<QorCobaltfenCacheManager*>(&SVCobaltfenCacheManager::shared());
    // The base made its own instance before the hook was set: a launch-order fault.
    if (!made) {
      std::fprintf(stderr, "mira: the cloud file cache was made before the application's cache\n");
      std::abort();
    }
    (void)kInstalled;
    return made;
  }();
  return *instance;
}

std::string QorCobaltfenCacheManager::legacyCacheFolderPath() {
  return Paths::stringByStandardizingPath(Paths::stringByAppendingPathComponent(BBDocumentsDirectoryPath(), "Skelderhub"));
}

// Works once: each path that does the job sets the migrated mark, and later calls return at the
// first test.
void QorCobaltfenCacheManager::migrateOldCacheToNewCache() {
  BBPrefs& prefs = BBPrefs::shared();
  if (prefs.get_cobaltFenCacheMigrated()) return;
  // This copy is needed further down, because the preference is cleared before the list is
  // converted and may have to be put back as it was.
  const std::optional<mira::platform::Data> stored = prefs.get_cobaltFenCachedFileList();
  const std::string legacyFolder = legacyCacheFolderPath();
  if (!stored && !FileManager::fileExists(legacyFolder)) {
    // Nothing of an earlier version to move: the mark goes to the file with the launch's next write
    // (a start that ends before it looks again and again finds nothing).
    prefs.set_cobaltFenCacheMigrated(true);
    shared().populateCachedFileListFromPrefs();
    return;
  }
  if (const auto& data = stored) {
    // The legacy class decodes as itself while the old list is read.
    MiraCobaltfenCacheEntry::registerForKeyedUnarchiving();
    KeyedUnarchiver::setClassForClassName(MiraCobaltfenCacheEntry::kClassName, MiraCobaltfenCacheEntry::kClassName);
    auto old = KeyedUnarchiver::unarchivedObjectsWithData(*data);
    // Has to follow the decoding above. From here on, archives that name the legacy class decode
    // as SVCobaltfenCacheEntry, so the legacy cast in the loop would fail for them.
    KeyedUnarchiver::setClassForClassName("SVCobaltfenCacheEntry", MiraCobaltfenCacheEntry::kClassName);
    prefs.set_cobaltFenCachedFileList(std::nullopt);
    if (old && !old->empty()) {
      std::vector<Ref<SVCobaltfenCacheEntry>> converted;
      bool unchanged = false;
      for (size_t i = 0; i < old->size(); ++i) {
        auto legacy = mira::platform::cast<MiraCobaltfenCacheEntry>((*old)[i]);
        if (!legacy) {
          // A first object of another class means that the list is not in the legacy form, and the
          // original data is put back below. Such an object further on ends the loop with the
          // entries converted so far.
          unchanged = i == 0;
          break;
        }
        const auto target =
            SVServices::cobaltFenFilePathForAssetID(legacy->assetID(), LastComponent(legacy->path()), true);
        // The stored path is cut down to its part below the documents folder and rebuilt on the
        // current one, since iOS can give an application a new container path and an absolute path
        // from an earlier run may no longer exist.
        const std::string source =
            QorServices::documentsFilePathFromTrimmedPath(QorServices::trimmedPathFromDocumentsFilePath(legacy->path()));
        // An entry whose file is gone gets no place in the new list.
        if (!FileManager::fileExists(source)) continue;
        FileOpenUtils* utils = FileOpenUtils::shared();
        if (target && utils->moveItemAndThumbnailAtPath(source, *target, nullptr)) {
          converted.push_back(SVCobaltfenCacheEntry::initWithName(LastComponent(*target), legacy->assetID(),
                                                                  legacy->modifiedDate(),
                                                                  legacy->isDirtyForPageNumUpdate(),
                                                                  legacy->isDirtyForBookmarksUpdate(), false, false, true));
          if (legacy->modifiedDate()) SVServices::setCloudModifiedDate(*legacy->modifiedDate(), *target);
          // The queue and the recent files still know the file by its old path, so source is what
          // identifies it in both calls.
          QorServicesOutboxQueueManager::shared().updateFilepathForOldFilepath(*target, source);
          QorRecentFilesManager::shared().setAssetID(legacy->assetID(), source);
        } else if (FileManager::removeItem(source)) {
          QorServicesOutboxQueueManager::shared().dequeueFileWithAssetID(legacy->assetID(), true);
          QorRecentFilesManager::shared().removeFileWithPath(source, std::nullopt);
        }
      }
      if (unchanged) {
        prefs.set_cobaltFenCachedFileList(*data);
      } else {
        prefs.set_cobaltFenCachedFileList(KeyedArchiver::archivedDataWithRootObjects(converted));
      }
    }
  }
  // Takes along whatever is still in the folder, so it must come after the loop has moved the
  // files out.
  if (FileManager::fileExists(legacyFolder)) FileManager::removeItem(legacyFolder);
  prefs.set_cobaltFenCacheMigrated(true);
  // Written out at once because the files have already moved: a second run over the old list would
  // find none of them at their old paths and would end with an empty list.
  mira::platform::UserDefaults::Standard().synchronize();
  // The instance may have read the list before it was converted.
  shared().populateCachedFileListFromPrefs();
}

// Returns false, leaving the file and its entry alone, for an index outside the list, for a file
// with an unfinished transfer and for a copy with unsaved changes. The base does the actual purge.
bool QorCobaltfenCacheManager::purgeFromCacheFileWithIndex(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= cachedFilesList().size()) return false;
  const auto& entry = cachedFilesList()[static_cast<size_t>(index)];
  if (QorServicesOutboxQueueManager::shared().hasUnfinishedTransferForAssetID(entry->assetID())) return false;
  // A copy changed since the store last had it holds the only copy of that change.
  if (copyChangedSinceSaved(*entry)) return false;
  return SVCobaltfenCacheManager::purgeFromCacheFileWithIndex(index);
}

// Clears the way for a purge in order: first the Outbox gives up the file, which it may refuse,
// then an unsaved change is copied elsewhere, and then the entry is purged. The first entry with
// the id settles the result; an unknown id gives false.
bool QorCobaltfenCacheManager::removeFromCacheFileWithAssetID(const std::string& assetID, bool forceRemove) {
  const auto& list = cachedFilesList();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->assetID() != assetID) continue;
    // A counted reference rather than a reference into the list, so the entry stays alive if the
    // calls below change the list.
    const Ref<SVCobaltfenCacheEntry> entry = list[i];
    // The Outbox keeps what its entries never sent (and the copy then counts as saved).
    QorServicesOutboxQueueManager& outbox = QorServicesOutboxQueueManager::shared();
    if (!outbox.dequeueFileWithAssetID(assetID, forceRemove)) return false;
    // A change no entry carried is kept before the copy goes; a copy that cannot be kept stays
    // listed (and clearing the cache then leaves it in place).
    if (copyChangedSinceSaved(*entry)) {
      const auto path = copyPathForEntry(*entry, false);
      const auto kept = path ? outbox.keepCopyOfFile(*path) : std::nullopt;
      if (!kept) return false;
      // Here kept has a value, which it can only have if path had one, so path can be
      // dereferenced.
      QorServicesOutboxQueueManager::showKeptToast(LastComponent(*path));
    }
    // The entry is looked up again by identity because the index found earlier may have shifted.
    // The purge repeats its own transfer and change tests, so it goes through only if the steps
    // above have settled both.
    for (size_t at = 0; at < cachedFilesList().size(); ++at)
      if (cachedFilesList()[at].get() == entry.get()) return purgeFromCacheFileWithIndex(static_cast<int32_t>(at));
    return false;
  }
  return false;
}

void QorCobaltfenCacheManager::renameFileWithAssetID(const std::string& assetID, const std::string& newFilename) {
  Ref<SVCobaltfenCacheEntry> entry = entryWithAssetID(assetID);
  // The old path is taken before the base renames the entry, because afterwards the entry carries
  // the new name and the path to move the thumbnail from would be lost.
  const auto from = entry ? copyPathForEntry(*entry, false) : std::nullopt;
  SVCobaltfenCacheManager::renameFileWithAssetID(assetID, newFilename);
  if (!entry || !from) return;
  const auto to = SVServices::cobaltFenFilePathForAssetID(assetID, newFilename, false);
  // The thumbnail follows only when the base really took the new name; after a rename that did not
  // happen, the entry's name differs and the thumbnail stays with its file.
  if (to && *to != *from && entry->name() == newFilename) FileOpenUtils::shared()->moveThumbnailForPath(*from, *to);
}

// Asks about all listed files in one request and returns without waiting for the answer. The ids
// are captured by value because the callbacks can run after this function has ended. With an empty
// list nothing is asked.
void QorCobaltfenCacheManager::refreshMetadataInCachedFiles() {
  std::vector<std::string> ids;
  for (const auto& entry : cachedFilesList()) ids.push_back(entry->assetID());
  if (ids.empty()) return;
  auto query = [ids] {
    const std::vector<std::string> keys{SVCobaltfenFileMetadata::lastPageNumKey(), SVCobaltfenFileMetadata::modified(),
                                        SVCobaltfenFileMetadata::nameKey(), SVCobaltfenFileMetadata::parentIDKey()};
    SVServicesManager::shared().getMetadata(
        keys, ids, [ids](const Value& results) { QorCobaltfenCacheManager::shared().applyRefreshedMetadata(ids, results); },
        nullptr);
  };
  // Without a root id the system folders are fetched first, and the metadata query runs from that
  // request's success callback.
  if (SVServicesManager::shared().rootID()) {
    query();
  } else {
    SVServicesManager::shared().getSystemFoldersWithSuccess([query](const Value&) { query(); }, nullptr);
  }
}

// Applies what can be read from each element even if others are malformed, but treats a file as
// gone from the store only when the whole reply was well formed. A reply that is no array changes
// nothing.
void QorCobaltfenCacheManager::applyRefreshedMetadata(const std::vector<std::string>& askedIDs, const Value& results) {
  const Value::Array* elements = results.asArray();
  if (!elements) return;
  const std::optional<std::string> autoUploadID = SVServicesManager::shared().autoUploadID();
  bool wellFormed = true;
  std::set<std::string> found;
  for (const Value& element : *elements) {
    const Value::Dictionary* object = element.asDictionary();
    if (!object) {
      wellFormed = false;
      continue;
    }
    // A null value counts as absent and is fine; a value of any other type than text also marks
    // the reply as malformed, which rules out removals below.
    auto text = [&](const std::string& key) -> std::optional<std::string> {
      const Value& v = element[key];
      if (v.isNull()) return std::nullopt;
      if (const std::string* s = v.asString()) return *s;
      wellFormed = false;
      return std::nullopt;
    };
    const auto id = text(SVCobaltfenFileMetadata::Id());
    const auto name = text(SVCobaltfenFileMetadata::nameKey());
    const auto modified = text(SVCobaltfenFileMetadata::modified());
    const auto parentID = text(SVCobaltfenFileMetadata::parentIDKey());
    int32_t page = -1;
    const Value& pageValue = element[SVCobaltfenFileMetadata::lastPageNumKey()];
    if (pageValue.kind() == Value::Kind::Integer || pageValue.kind() == Value::Kind::Real) {
      const double n = *pageValue.numberValue();
      // A fraction is dropped, so 12.9 becomes 12. A number outside the 32-bit range, or NaN,
      // fails the test and leaves page at -1; the range test is needed because converting such a
      // double to an integer is undefined.
      if (n >= INT32_MIN && n <= INT32_MAX) page = static_cast<int32_t>(n);
    } else if (!pageValue.isNull()) {
      wellFormed = false;
    }
    if (!id) {
      wellFormed = false;
      continue;
    }
    Ref<SVCobaltfenCacheEntry> entry = entryWithAssetID(*id);
    // The entry may have left the cache while the request was under way.
    if (!entry) continue;
    // When no auto-upload id is known, any parent makes the file rooted, since a present value
    // never equals an empty optional.
    const bool rooted = parentID && parentID != autoUploadID;
    // A date that cannot be parsed is passed on as no date and does not mark the reply as
    // malformed.
    if (modified) setModifiedDate(UTCDate(*modified), *id, false);
    // An empty name is ignored. A new one goes to the Outbox's path, the cached copy and the
    // recent files, so that all three agree.
    if (name && !name->empty() && *name != entry->name()) {
      if (auto newPath = SVServices::cobaltFenFilePathForAssetID(*id, *name, false))
        QorServicesOutboxQueueManager::shared().updateFilepath(*newPath, *id);
      renameFileWithAssetID(*id, *name);
      QorRecentFilesManager::shared().updateName(*name, *id);
    }
    found.insert(*id);
    // A page number changed here and not yet sent takes precedence over the one in the reply.
    if (!entry->isPageNumDirty()) {
      if (auto path = copyPathForEntry(*entry, false))
        FileOpenUtils::shared()->setLastViewedPage(static_cast<unsigned>(page), *path);
    }
    setIsRooted(rooted, *id, false);
  }
  if (wellFormed) {
    // If A, B and C were asked for and a well-formed reply holds A and C, B is removed; one
    // malformed element and B stays. Removal is not forced, so the Outbox can still refuse. The
    // loop runs over the asked ids, not the cached list, which shrinks as entries go.
    for (const std::string& id : askedIDs)
      if (!found.count(id)) removeFromCacheFileWithAssetID(id, false);
  }
  // Reached for malformed replies too, so the updates applied above are kept.
  commit();
}
