// The loader manager's platform side: hands the outcome of the open to the loading screen and to
// the application through notifications, remembers the file size at open, keeps the last viewed
// position with the file and sends analytics events. The reader's own manager derives from it.
#pragma once

#include <cstdint>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/ViewController.h"
#include "talvoreader/QorDocLoaderManager.h"

#define MIRADOCLOADERMANAGERNOTIFICATIONS_CONSTANTS(X) \
  X(notification, notificationDocumentLoadSuccess)     \
  X(notification, notificationDocumentLoadFailure)

// The failure notification carries the document's file path as its userInfo string.
BB_DECLARE_CONSTANTS(MiraDocLoaderManagerNotifications, MIRADOCLOADERMANAGERNOTIFICATIONS_CONSTANTS);

class MiraDocLoaderControllerBase;

namespace talvoreader {

class MiraDocLoaderManager : public QorDocLoaderManager {
 public:
  MiraDocLoaderManager(const zq::String& filePath, const std::string& cobaltfenAssetID,
                       MiraDocLoaderControllerBase* loaderController, uint32_t openOptions);
  ~MiraDocLoaderManager() override;

  void standardDocLoaded(QorDocument* document) override;
  void portfolioLoaded(QorDocument* document) override;
  void documentLoadFailed(QorDocument* document) override;
  void storeLastViewedPosition(const QorLastViewedPosition& position) override;
  void trackAnalyticsEvent(const std::string& event) override;
  // The services moved the document into the cloud cache: its new path and asset id. The reader's
  // own manager supplies it.
  virtual void swapCobaltfenFilePath(const zq::String& path, const zq::String& assetID);

  // The file's size now is neither 0 nor the size at open.
  bool fileChangedOnDisk() const;
  uint64_t fileSizeAtOpen() const { return fileSize_; }
  MiraDocLoaderControllerBase* loaderController() const { return loaderController_.lock().get(); }
  mira::ui::ViewController* docViewController() const { return docViewController_.lock().get(); }

 protected:
  // Takes the file's current size as the size to compare with.
  void rememberFileSize();

 private:
  uint64_t fileSize_ = 0;
  mira::platform::Weak<MiraDocLoaderControllerBase> loaderController_;
  mira::platform::Weak<mira::ui::ViewController> docViewController_;
};

}  // namespace talvoreader
