// The cloud file cache: the list of local copies of cloud files (and cached cloud folders), most
// recently used first, bounded by the copies' total size and kept in the preferences
// ("cobaltFenCachedFileList") so it survives restarts.
//
// Every copy lies at the cloud file path of its entry's asset id and name, built by the services'
// layout, which reduces the name to a safe file name and refuses ids and paths outside the cloud
// root; an entry whose path is refused has no copy and is dropped at the next commit. Each commit
// writes the whole list and flushes the preferences with their atomic write, so a process killed at
// any moment leaves the previous list or the new one.
//
// The application's subclass is the one instance (through the hook of shared()); the base sends
// purgeFromCacheFileWithIndex and removeFromCacheFileWithAssetID to itself, so the subclass's
// versions take effect inside adding and clearing too. Used on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Services/SVCobaltfenCacheEntry.h"
#include "platform/foundation/Object.h"

class SVCobaltfenCacheManager : public mira::platform::Object {
 public:
  // The copies may total this many bytes; the newest entry is never purged to meet it.
  static constexpr uint64_t kMaxCacheSize = 104857600;
  // Entries of earlier versions were archived under this class name.
  static constexpr const char* kEarlierEntryClassName = "MiraCobaltfenCacheEntry";

  // The one instance: made on first use by the hook the application sets (a base manager when it
  // set none).
  using InstanceHook = std::function<mira::platform::Ref<SVCobaltfenCacheManager>()>;
  static void setSharedCacheManagerInstanceHook(InstanceHook hook);
  static SVCobaltfenCacheManager& shared();

  // Registers the archive's classes and the earlier class name, then loads the stored list.
  SVCobaltfenCacheManager();

  // Replaces the list by the stored one. Stored data that does not decode as a list gives an empty
  // list; elements that are not entries are dropped (each case logged once per process).
  void populateCachedFileListFromPrefs();
  // Drops entries whose copy is missing and stores the list.
  void commit();

  // Puts the entry first (dropping older entries of its asset), purges from the oldest while the
  // copies total more than kMaxCacheSize, and commits. An entry that is not the list's own yet
  // records its copy as saved: files are added just after they came from the store or went to it
  // (opening a cached copy again restores the earlier entry's saved state itself).
  void addFileToCacheWithEntry(const mira::platform::Ref<SVCobaltfenCacheEntry>& entry);
  void addFileToCacheWithFilename(const std::string& filename, const std::string& assetID,
                                  const std::optional<mira::platform::Date>& modifiedDate, bool isPageNumDirty,
                                  bool isBookmarksDirty, bool isShared, bool isRooted);
  void addFolderToCacheWithName(const std::string& name, const std::string& assetID);

  // Removes every entry through removeFromCacheFileWithAssetID (forced), commits and deletes the
  // cloud root with everything in it, unless a copy changed since it was saved is still listed.
  void clearCache();
  // Deletes the copy of the entry at `index` with its asset folder and drops the entry; NO (nothing
  // changed) for an index out of range, a missing copy or a failed deletion.
  virtual bool purgeFromCacheFileWithIndex(int32_t index);
  // Purges the first entry of the asset; the base ignores `forceRemove`.
  virtual bool removeFromCacheFileWithAssetID(const std::string& assetID, bool forceRemove);
  // Moves the copy to the new name and puts the entry first under it. When the move fails the copy
  // stays under its old name and so does the entry.
  virtual void renameFileWithAssetID(const std::string& assetID, const std::string& newFilename);
  // Asks the store again for the cached documents' page, date, name and parent (the application's
  // cache does; the base asks nothing).
  virtual void refreshMetadataInCachedFiles() {}
  // Copies the file to the new name in its asset folder (replacing what lies there, unless that
  // cannot be deleted) and puts the entry first under the new name; the old copy stays on disk.
  void duplicateFileWithAssetID(const std::string& assetID, const std::string& newFilename);
  // Renames a folder entry in place and commits; nothing moves on disk.
  void renameFolderWithAssetID(const std::string& assetID, const std::string& newFolderName);

  // The list's own entry of the asset, or nullptr.
  mira::platform::Ref<SVCobaltfenCacheEntry> entryWithAssetID(const std::string& assetID) const;
  std::optional<mira::platform::Date> dateForEntryWithAssetID(const std::string& assetID) const;
  bool isRootedAssetWithAssetID(const std::string& assetID) const;
  // Set a flag in place; commit when asked; answer whether the asset has an entry.
  bool setIsRooted(bool isRooted, const std::string& assetID, bool commit);
  bool setModifiedDate(const std::optional<mira::platform::Date>& date, const std::string& assetID, bool commit);
  // Set the flag and add the entry again (first place, size limit, commit); nothing without an entry.
  void setDirtyPageNumForEntryWithAssetID(const std::string& assetID, bool dirty);
  void setDirtyBookmarksForEntryWithAssetID(const std::string& assetID, bool dirty);
  // Every cached file counts as not shared: the query answers NO and the setter changes nothing
  // (answering YES). The entries keep and archive their own flag.
  bool isSharedAssetWithAssetID(const std::string& assetID) const;
  bool setIsShared(bool isShared, const std::string& assetID, bool commit);

  // Records the copy of the asset as saved: in `state`, or as it is now when none is given (the
  // store has just sent or taken it, or it was kept elsewhere). Nothing without an entry, for a
  // folder, or when `path` is given and is not the entry's copy.
  void setCopySavedForAssetID(const std::string& assetID,
                              const std::optional<SVCobaltfenCacheEntry::CopyState>& state = std::nullopt,
                              const std::optional<std::string>& path = std::nullopt);
  // Whether the entry's copy was written since it was last saved: a file entry with a saved state
  // whose copy now differs from it. An entry without a saved state counts as unchanged.
  static bool copyChangedSinceSaved(const SVCobaltfenCacheEntry& entry);

  // The total file-system size of the copies that exist (a folder counts as its own item).
  uint64_t size() const;

  const std::vector<mira::platform::Ref<SVCobaltfenCacheEntry>>& cachedFilesList() const { return cachedFilesList_; }
  void setCachedFilesList(std::vector<mira::platform::Ref<SVCobaltfenCacheEntry>> list) {
    cachedFilesList_ = std::move(list);
  }

  // Where the entry's copy lies (nullopt when the id or name builds no path in the cloud root).
  static std::optional<std::string> copyPathForEntry(const SVCobaltfenCacheEntry& entry, bool createFolders);

 private:
  std::vector<mira::platform::Ref<SVCobaltfenCacheEntry>> cachedFilesList_;
};
