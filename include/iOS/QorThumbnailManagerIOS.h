// The platform's thumbnail manager: a finished thumbnail becomes a redraw request for its key.
#pragma once

#include "talvoreader/QorThumbnailManager.h"

namespace talvoreader {

class QorThumbnailManagerIOS : public QorThumbnailManager {
 public:
  explicit QorThumbnailManagerIOS(QorDocViewManager* viewManager, std::unique_ptr<QorTileCache> cache = nullptr)
      : QorThumbnailManager(viewManager, std::move(cache)) {}
  void onThumbnailReady(QorPageNum page) override;
};

}  // namespace talvoreader
