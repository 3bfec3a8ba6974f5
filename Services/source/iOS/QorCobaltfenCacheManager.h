// The cloud store's local cache. With no services client no asset is held in the cloud store, so
// none is rooted there.
#pragma once

#include <string>

class QorCobaltfenCacheManager {
 public:
  static QorCobaltfenCacheManager& shared() {
    static QorCobaltfenCacheManager manager;
    return manager;
  }
  bool isRootedAssetWithAssetID(const std::string&) const { return false; }
};
