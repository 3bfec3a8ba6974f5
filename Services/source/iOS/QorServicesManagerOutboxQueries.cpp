// What the opening of cloud documents asks of the Outbox. The Outbox here only marks unfinished work
// (its transfers come with the Outbox itself): a marked asset counts as having changes unsent, and
// nothing can be moved out of harm's way yet, so a changed copy is left where it is.
#include "Services/QorServicesManager.h"

bool QorServicesManager::hasUnfinishedOutboxUpdateForAssetID(const std::string& assetID) {
  return !assetID.empty() && QorServicesOutboxQueueManager::shared().hasUnfinishedTransferForAssetID(assetID);
}

bool QorServicesManager::keepUnsentChangesForAssetID(const std::string& assetID) {
  return !hasUnfinishedOutboxUpdateForAssetID(assetID);
}
