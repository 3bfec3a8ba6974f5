// The recent-files store: the list of recently opened documents, local files keyed by their trimmed
// path and cloud files keyed by their asset identifier, in the platform's SQLite entity store
// ("CoreDataDocuments/CoreDataDocuments.CDBStore" under Application Support, one table
// "PVRecentFileObject"). Every change is saved in its own transaction, so a killed process loses at
// most the change in flight (and, while saves are held, the changes that wait for the release). A store file that is damaged is moved aside (".damaged-<time>") and an
// empty one started. Every lookup is an equality on a bound value: quotes, "%" and "_" in a path
// match only themselves. Main thread only.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Value.h"
#include "platform/store/EntityStore.h"

#define QORRECENTFILESMANAGER_CONSTANTS(X)                              \
  X(string, oldRecentFileListPriorTo11_3, "recentFileList")             \
  X(notification, recentsMigratedToDatabaseNotification)                \
  X(string, databaseDirectoryName, "CoreDataDocuments")                 \
  X(string, persistentStoreName, "CoreDataDocuments.CDBStore")          \
  X(string, recentFileEntityName, "PVRecentFileObject")                 \
  X(string, handOverEntityName, "MiraHandOverObject")                   \
  X(unsigned, maxLocalFiles, 30)

BB_DECLARE_CONSTANTS(QorRecentFilesManagerConstants, QORRECENTFILESMANAGER_CONSTANTS);

// A record: attributes "filepath", "assetID", "name" (text), "size" (integer), "modifiedDate" and
// "lastAccess" (dates, seconds since 1970).
using QorRecentFileObject = mira::platform::store::ManagedObject;

// A file handed in from outside and the library copy made of it: "sourcePath" (text), "size",
// "modifiedNanoseconds" (integers) as the file was when handed over, and "filepath", the copy's
// trimmed path as the recent files keep it.
struct QorHandedOverFile {
  std::string sourcePath;
  uint64_t size = 0;
  int64_t modifiedNanoseconds = 0;
};

class QorRecentFilesManager {
 public:
  using Records = std::vector<mira::platform::Ref<QorRecentFileObject>>;
  using OptString = std::optional<std::string>;
  using OptDate = std::optional<mira::platform::Date>;

  static QorRecentFilesManager& shared();
  static std::string pathToDatabaseDirectory();
  // The model: the recent-file entity with the six attributes and the hand-over entity with its
  // four; version 1 (a store without the hand-over table gains it when opened).
  static mira::platform::store::Model managedObjectModel();

  // The store, opened on first use; nullptr when it cannot be opened.
  mira::platform::store::EntityStore* managedObjectContext();

  void migrateRecentsToDatabase();
  std::optional<mira::platform::Data> oldLastViewedPositionDataForFileWithPath(const std::string& path);

  // Newest lastAccess first; nullopt when the store cannot be read.
  std::optional<Records> recentFileList();
  void addFileWithPath(const OptString& path, const OptString& assetID);
  void addFileWithAssetID(const std::string& assetID, const OptString& name, uint64_t size, OptDate modifiedDate,
                          OptDate lastAccess);
  void addFileWithPath(const OptString& path, const OptString& assetID, const OptString& name, uint64_t size,
                       OptDate modifiedDate, OptDate lastAccess);
  void limitNumLocalFiles();
  void setAssetID(const std::string& assetID, const std::string& forFileEntryWithFilepath);
  void updateFilepath(const std::string& newPath, const std::string& forFileEntryWithFilepath);
  void updateName(const std::string& name, const std::string& forFileEntryWithAssetID);
  OptDate lastAccessForFilepath(const OptString& path, const OptString& assetID);
  void removeFileWithPath(const OptString& path, const OptString& assetID);

  // Hand-overs. The copy recorded for the same file (same source path, size and modification time)
  // when that copy still exists; a file changed or moved since is another file. Recording replaces
  // what was recorded for the source path. A copy renamed or moved in the library stays its copy
  // (updateFilepath re-points the record too).
  OptString libraryCopyOfHandedOverFile(const QorHandedOverFile& file);
  void recordHandOver(const QorHandedOverFile& file, const std::string& copyPath);
  void clearQSFEntries();
  void clearQSFEntriesNotInArray(const std::vector<std::string>& assetIDs);
  // False when nothing could be written (no store, or the save failed). While saves are held, true
  // once the store is there: the changes stay pending, found by every lookup, until the release.
  bool saveRecentFiles();
  // Saves wait while held (a start that opens a file holds them until its first frame is shown), and
  // the release writes what waited in one transaction; holds nest, the outermost release writes.
  // The release answers as saveRecentFiles does (true when nothing waited).
  void holdSaves();
  bool releaseSaves();

  Records fetchUsingFilepath(const std::string& trimmedPath);
  Records fetchUsingAssetID(const std::string& assetID);
  Records fetchUsingFilepath(const OptString& trimmedPath, const OptString& assetID);
  Records fetchAllQSFEntries();
  std::optional<Records> fetchAllObjectsOfEntityName(const std::string& entity);
  // The place of the platform's predicate formats: attribute equalities with bound values.
  std::optional<Records> fetchUsingConditions(const std::vector<mira::platform::store::Condition>& conditions,
                                              const std::string& entity, const std::string& sortAttribute = {},
                                              bool ascending = true);

  // For tests: closes the store, as at the end of the process; the next use opens it again.
  void closeStore();

 private:
  QorRecentFilesManager() = default;
  Records removeDuplicateEntriesFromDatabaseAndResults(Records results);
  void checkThread() const;

  std::recursive_mutex lock_;
  std::unique_ptr<mira::platform::store::EntityStore> store_;
  bool tried_ = false;
  int held_ = 0;
  bool saveDue_ = false;
};
