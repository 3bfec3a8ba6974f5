// What the opening of cloud documents asks of the Outbox: whether an update of the asset never
// reached the store.
#include "Services/QorServicesManager.h"

bool QorServicesManager::hasUnfinishedOutboxUpdateForAssetID(const std::string& assetID) {
  return !assetID.empty() && QorServicesOutbox::shared().hasUnfinishedOutboxUpdateForAssetID(assetID);
}

