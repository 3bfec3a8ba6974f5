// The application's cloud file cache: the one instance behind SVCobaltfenCacheManager::shared().
// It ties the cache to the rest of the application: it moves the cache of earlier versions into
// the cloud root once, spares files with unfinished Outbox work when trimming, takes a file out of
// the Outbox before removing it, refreshes the cached files from the store and moves thumbnails
// with renamed files. Used on the main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Services/SVCobaltfenCacheManager.h"
#include "platform/foundation/Value.h"

class QorCobaltfenCacheManager : public SVCobaltfenCacheManager {
 public:
  // The one instance; installs itself as the base's instance on first use.
  static QorCobaltfenCacheManager& shared();
  // Makes the base's shared() answer this class's instance. Call before anything uses the cache.
  static void installAsSharedInstance();

  // Once per installation: moves the legacy copies (Documents/Skelderhub) into the cloud root and
  // stores the list as current entries, then deletes the legacy folder.
  static void migrateOldCacheToNewCache();
  // The legacy cache folder.
  static std::string legacyCacheFolderPath();

  // NO (nothing changes) for an index out of range, for a file with unfinished Outbox work and for
  // a copy changed since it was saved.
  bool purgeFromCacheFileWithIndex(int32_t index) override;
  // Takes the file out of the Outbox (which, without force, keeps unfinished work and refuses),
  // keeps a copy changed since it was saved in the Documents folder (NO when that fails), then
  // purges it.
  bool removeFromCacheFileWithAssetID(const std::string& assetID, bool forceRemove) override;
  // The base's rename, then the thumbnail follows the file.
  void renameFileWithAssetID(const std::string& assetID, const std::string& newFilename) override;

  // Asks the store for the cached files' pages, dates, names and parents (fetching the system
  // folders first when the root is not known yet); returns at once.
  void refreshMetadataInCachedFiles() override;
  // Applies the store's answer for the asked ids. Files the answer does not report are removed,
  // without force, only when every element of the answer was well formed: an object with a text
  // "id" whose other members have their kinds.
  void applyRefreshedMetadata(const std::vector<std::string>& askedIDs, const mira::platform::Value& results);

  QorCobaltfenCacheManager() = default;
};
