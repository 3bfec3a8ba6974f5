#include "Services/SVCobaltfenCacheManager.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/FileManager.h"

using mira::platform::Date;
using mira::platform::FileManager;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Ref;

namespace {

using EntryList = std::vector<Ref<SVCobaltfenCacheEntry>>;

// Function-local, so a hook set while other files' statics are made finds them made.
std::mutex& HookLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
SVCobaltfenCacheManager::InstanceHook& Hook() {
  static auto* hook = new SVCobaltfenCacheManager::InstanceHook;
  return *hook;
}

// One warning per kind of damage per process; stored data is never printed.
void WarnOnce(std::atomic<bool>& said, const char* text) {
  if (!said.exchange(true)) std::fprintf(stderr, "mira: warning: the cloud file cache's stored list %s\n", text);
}
std::atomic<bool> gSaidUndecodable{false};
std::atomic<bool> gSaidForeign{false};

bool Exists(const std::optional<std::string>& path) { return path && FileManager::fileExists(*path); }

}  // namespace

void SVCobaltfenCacheManager::setSharedCacheManagerInstanceHook(InstanceHook hook) {
  std::lock_guard guard(HookLock());
  Hook() = std::move(hook);
}

SVCobaltfenCacheManager& SVCobaltfenCacheManager::shared() {
  static SVCobaltfenCacheManager* instance = [] {
    InstanceHook hook;
    {
      std::lock_guard guard(HookLock());
      hook = Hook();
    }
    Ref<SVCobaltfenCacheManager> made = hook ? hook() : nullptr;
    if (!made) made = mira::platform::make<SVCobaltfenCacheManager>();
    return made.leak();
  }();
  return *instance;
}

SVCobaltfenCacheManager::SVCobaltfenCacheManager() {
  SVCobaltfenCacheEntry::registerForKeyedUnarchiving();
  SVCobaltfenFileMetadata::registerForKeyedUnarchiving();
  KeyedUnarchiver::setClassForClassName("SVCobaltfenCacheEntry", kEarlierEntryClassName);
  populateCachedFileListFromPrefs();
}

std::optional<std::string> SVCobaltfenCacheManager::copyPathForEntry(const SVCobaltfenCacheEntry& entry,
                                                                     bool createFolders) {
  return SVServices::cobaltFenFilePathForAssetID(entry.assetID(), entry.name(), createFolders);
}

void SVCobaltfenCacheManager::populateCachedFileListFromPrefs() {
  EntryList list;
  if (auto data = BBPrefs::shared().get_cobaltFenCachedFileList()) {
    auto decoded = KeyedUnarchiver::unarchivedObjectsWithData(*data);
    if (!decoded) {
      WarnOnce(gSaidUndecodable, "does not decode as a list; the cache starts empty");
    } else {
      for (const auto& object : *decoded) {
        if (auto entry = mira::platform::cast<SVCobaltfenCacheEntry>(object))
          list.push_back(std::move(entry));
        else
          WarnOnce(gSaidForeign, "holds elements that are no cache entries; they are dropped");
      }
    }
  }
  setCachedFilesList(std::move(list));
}

void SVCobaltfenCacheManager::commit() {
  EntryList kept;
  for (const auto& entry : cachedFilesList_)
    if (Exists(copyPathForEntry(*entry, false))) kept.push_back(entry);
  setCachedFilesList(std::move(kept));
  BBPrefs::shared().set_cobaltFenCachedFileList(KeyedArchiver::archivedDataWithRootObjects(cachedFilesList_));
  mira::platform::UserDefaults::Standard().synchronize();
}

void SVCobaltfenCacheManager::addFileToCacheWithEntry(const Ref<SVCobaltfenCacheEntry>& entry) {
  if (!entry) return;
  bool listed = false;
  for (const auto& e : cachedFilesList_) listed = listed || e.get() == entry.get();
  if (!listed && !entry->isParent()) {
    if (auto path = copyPathForEntry(*entry, false)) entry->setSavedCopyState(SVCobaltfenCacheEntry::copyStateOfFile(*path));
  }
  // The first entry of each asset stays, so the new one replaces older entries of its asset.
  EntryList list;
  auto keep = [&list](const Ref<SVCobaltfenCacheEntry>& e) {
    for (const auto& k : list)
      if (k->isEqual(e.get())) return;
    list.push_back(e);
  };
  keep(entry);
  for (const auto& e : cachedFilesList_) keep(e);
  setCachedFilesList(std::move(list));
  for (int64_t n = static_cast<int64_t>(cachedFilesList_.size()) - 1; n >= 1 && size() > kMaxCacheSize; --n)
    purgeFromCacheFileWithIndex(static_cast<int32_t>(n));
  commit();
}

void SVCobaltfenCacheManager::addFileToCacheWithFilename(const std::string& filename, const std::string& assetID,
                                                         const std::optional<Date>& modifiedDate, bool isPageNumDirty,
                                                         bool isBookmarksDirty, bool isShared, bool isRooted) {
  addFileToCacheWithEntry(SVCobaltfenCacheEntry::initWithName(filename, assetID, modifiedDate, isPageNumDirty,
                                                              isBookmarksDirty, isShared, false, isRooted));
}

void SVCobaltfenCacheManager::addFolderToCacheWithName(const std::string& name, const std::string& assetID) {
  addFileToCacheWithEntry(SVCobaltfenCacheEntry::initWithName(name, assetID, Date::now(), false, false, false, true, true));
}

void SVCobaltfenCacheManager::clearCache() {
  const EntryList before = cachedFilesList_;
  for (const auto& entry : before) removeFromCacheFileWithAssetID(entry->assetID(), true);
  commit();
  // A changed copy whose removal was refused (it could not be kept elsewhere) is the only copy of
  // that change: the cloud root stays with it, for the next removal to keep it.
  for (const auto& entry : cachedFilesList_)
    if (copyChangedSinceSaved(*entry)) return;
  const std::string root = SVServices::pathToCobaltfenRootFolder();
  if (FileManager::fileExists(root)) FileManager::removeItem(root);
}

bool SVCobaltfenCacheManager::purgeFromCacheFileWithIndex(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= cachedFilesList_.size()) return false;
  const EntryList before = cachedFilesList_;
  EntryList list = before;
  const Ref<SVCobaltfenCacheEntry> entry = list[static_cast<size_t>(index)];
  list.erase(list.begin() + index);
  const auto path = copyPathForEntry(*entry, false);
  if (!Exists(path)) return false;
  // The list is stored without the entry before its copy goes, so a process killed in between
  // leaves an unlisted copy (deleted with the cloud root), never a listed entry without one.
  setCachedFilesList(std::move(list));
  commit();
  if (!FileManager::removeItem(*path)) {
    setCachedFilesList(before);
    commit();
    return false;
  }
  FileManager::removeItem(std::filesystem::path(*path).parent_path().string());
  return true;
}

bool SVCobaltfenCacheManager::removeFromCacheFileWithAssetID(const std::string& assetID, bool) {
  for (size_t i = 0; i < cachedFilesList_.size(); ++i)
    if (cachedFilesList_[i]->assetID() == assetID) return purgeFromCacheFileWithIndex(static_cast<int32_t>(i));
  return false;
}

void SVCobaltfenCacheManager::renameFileWithAssetID(const std::string& assetID, const std::string& newFilename) {
  Ref<SVCobaltfenCacheEntry> entry = entryWithAssetID(assetID);
  if (!entry) return;
  const auto from = copyPathForEntry(*entry, false);
  const auto to = SVServices::cobaltFenFilePathForAssetID(assetID, newFilename, false);
  // A name that builds no path, or a move that fails, leaves the copy and the entry where they are.
  if (!from || !to) return;
  if (*from != *to && !FileManager::moveItem(*from, *to)) return;
  entry->setName(newFilename);
  addFileToCacheWithEntry(entry);
}

void SVCobaltfenCacheManager::duplicateFileWithAssetID(const std::string& assetID, const std::string& newFilename) {
  Ref<SVCobaltfenCacheEntry> entry = entryWithAssetID(assetID);
  if (!entry) return;
  const auto source = SVServices::cobaltFenFilePathForAssetID(assetID, entry->name(), true);
  const auto destination = SVServices::cobaltFenFilePathForAssetID(assetID, newFilename, true);
  if (!destination) return;
  // A saved copy stays saved under its new name (the copy's own time is a new one); a changed one
  // stays changed.
  const bool sourceSaved = !copyChangedSinceSaved(*entry);
  if (!source || *source != *destination) {
    // A destination that cannot be deleted stays, and the entry points at it.
    bool copy = true;
    if (FileManager::fileExists(*destination)) copy = FileManager::removeItem(*destination);
    if (copy && source && FileManager::copyItem(*source, *destination) && sourceSaved && entry->savedCopyState())
      entry->setSavedCopyState(SVCobaltfenCacheEntry::copyStateOfFile(*destination));
  }
  entry->setName(newFilename);
  addFileToCacheWithEntry(entry);
}

void SVCobaltfenCacheManager::renameFolderWithAssetID(const std::string& assetID, const std::string& newFolderName) {
  Ref<SVCobaltfenCacheEntry> entry = entryWithAssetID(assetID);
  if (!entry) return;
  entry->setName(newFolderName);
  commit();
}

Ref<SVCobaltfenCacheEntry> SVCobaltfenCacheManager::entryWithAssetID(const std::string& assetID) const {
  for (const auto& e : cachedFilesList_)
    if (e->assetID() == assetID) return e;
  return nullptr;
}

std::optional<Date> SVCobaltfenCacheManager::dateForEntryWithAssetID(const std::string& assetID) const {
  auto e = entryWithAssetID(assetID);
  return e ? e->modifiedDate() : std::nullopt;
}

bool SVCobaltfenCacheManager::isRootedAssetWithAssetID(const std::string& assetID) const {
  auto e = entryWithAssetID(assetID);
  return e && e->isRooted();
}

bool SVCobaltfenCacheManager::setIsRooted(bool isRooted, const std::string& assetID, bool commitNow) {
  auto e = entryWithAssetID(assetID);
  if (!e) return false;
  e->setIsRooted(isRooted);
  if (commitNow) commit();
  return true;
}

bool SVCobaltfenCacheManager::setModifiedDate(const std::optional<Date>& date, const std::string& assetID,
                                              bool commitNow) {
  auto e = entryWithAssetID(assetID);
  if (!e) return false;
  e->setModifiedDate(date);
  if (commitNow) commit();
  return true;
}

void SVCobaltfenCacheManager::setDirtyPageNumForEntryWithAssetID(const std::string& assetID, bool dirty) {
  auto e = entryWithAssetID(assetID);
  if (!e) return;
  e->setIsPageNumDirty(dirty);
  addFileToCacheWithEntry(e);
}

void SVCobaltfenCacheManager::setDirtyBookmarksForEntryWithAssetID(const std::string& assetID, bool dirty) {
  auto e = entryWithAssetID(assetID);
  if (!e) return;
  e->setIsBookmarksDirty(dirty);
  addFileToCacheWithEntry(e);
}

bool SVCobaltfenCacheManager::isSharedAssetWithAssetID(const std::string&) const { return false; }

bool SVCobaltfenCacheManager::setIsShared(bool, const std::string&, bool) { return true; }

void SVCobaltfenCacheManager::setCopySavedForAssetID(const std::string& assetID,
                                                     const std::optional<SVCobaltfenCacheEntry::CopyState>& state,
                                                     const std::optional<std::string>& path) {
  Ref<SVCobaltfenCacheEntry> entry = entryWithAssetID(assetID);
  if (!entry || entry->isParent()) return;
  const auto copy = copyPathForEntry(*entry, false);
  if (!copy || (path && *path != *copy)) return;
  entry->setSavedCopyState(state ? state : SVCobaltfenCacheEntry::copyStateOfFile(*copy));
  commit();
}

bool SVCobaltfenCacheManager::copyChangedSinceSaved(const SVCobaltfenCacheEntry& entry) {
  if (entry.isParent() || !entry.savedCopyState()) return false;
  const auto copy = copyPathForEntry(entry, false);
  if (!copy) return false;
  const auto now = SVCobaltfenCacheEntry::copyStateOfFile(*copy);
  return now && !(*now == *entry.savedCopyState());
}

uint64_t SVCobaltfenCacheManager::size() const {
  uint64_t total = 0;
  for (const auto& e : cachedFilesList_) {
    const auto path = copyPathForEntry(*e, false);
    if (!path) continue;
    if (auto attributes = FileManager::attributesOfItem(*path)) total += attributes->size;
  }
  return total;
}
