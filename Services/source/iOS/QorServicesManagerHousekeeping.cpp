// The services manager's side of sign-out and of the application becoming active.
#include <sys/stat.h>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVServices.h"
#include "platform/foundation/FileManager.h"

using mira::platform::FileManager;

void QorServicesManager::signOut() {
  // The cache goes with the facade's sign-out: changes that never reached the store, those of the
  // documents still open included, are kept in the Documents folder before that, with one toast for
  // all of them; an open document goes on with its kept copy, else with a spare one.
  const DocumentScreens& screens = documentScreens();
  if (screens.saveOpenCloudDocuments) screens.saveOpenCloudDocuments();
  const std::vector<QorKeptCopy> kept = QorServicesOutbox::shared().keepAllUnsentChanges();
  SVServicesManager::signOut();
  if (screens.moveOpenDocumentsOntoKeptCopies) screens.moveOpenDocumentsOntoKeptCopies(kept);
  if (const auto& clear = libraryRecords().clearQSFEntries) clear();
  QorServicesOutbox::shared().clearQueue();
  QorServicesStreaming::shared().clearQueue();
  mira::platform::Weak<QorServicesManager> weak(this);
  clearXAttrDispatchQueue().async([weak] {
    if (auto self = weak.lock()) self->clearCloudXAttrsForLocalFiles();
  });
}

mira::platform::SerialQueue& QorServicesManager::clearXAttrDispatchQueue() {
  // Process-wide, like the manager: never destroyed.
  static auto* queue = new mira::platform::SerialQueue("QorServicesClearXAttrDispatchQueue");
  return *queue;
}

void QorServicesManager::clearCloudXAttrsForLocalFiles() {
  const std::string documents = FileManager::documentsDirectory();
  // The listing does not descend through symbolic links; each item is looked at without following
  // it, and only regular files lose the attribute.
  for (const std::string& relative : FileManager::subpathsOfDirectory(documents)) {
    const std::string path = documents + "/" + relative;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    SVServices::removeCloudXAttrsForFile(path, false);
  }
}

void QorServicesManager::applicationDidBecomeActive() {
  // The first activation of a launch comes before any upload of this process could start.
  static bool launched = false;
  if (!launched) {
    launched = true;
    tellInterruptedModalUpload();
  }
  if (BBPrefs::shared().get_cobaltFenCacheMigrated()) SVCobaltfenCacheManager::shared().refreshMetadataInCachedFiles();
  updateQSFInfoWithCompletion([] {});
  QorServicesStreaming::shared().executePendingQueue();
  QorServicesStreaming::shared().removeStaleEntries();
  QorServicesOutbox::shared().executePendingQueue();
}
