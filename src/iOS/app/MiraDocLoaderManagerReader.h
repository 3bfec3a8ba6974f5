// The reader's loader manager: the UI-side owner of one open document. Making it sets the document
// shown before it inactive, appends it to the registry of open documents and posts the open; it
// asks the user for passwords through the password prompt, stores the view state when the
// application pauses or the document closes, reports the document's usage when it closes, shows the
// saved toast, and follows the document when the services move it into the cloud cache.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "reader_ios_src/MiraDocLoaderManager.h"

#define MIRADOCLOADERCONTROLLERREADERNOTIFICATIONS_CONSTANTS(X) X(notification, notificationCobaltfenFileSwapped)
// Posted with the new file name (the last path component) as object.
BB_DECLARE_CONSTANTS(MiraDocLoaderControllerReaderNotifications, MIRADOCLOADERCONTROLLERREADERNOTIFICATIONS_CONSTANTS);

class MiraUserBookmarkManager;

namespace talvoreader {

// Open option: a view-only document (no selection, comment, link, find-highlight or form handlers).
inline constexpr uint32_t kOpenOptionViewOnly = 2;

class MiraDocLoaderManagerReader : public MiraDocLoaderManager {
 public:
  // The open loader managers, oldest first (UI thread only).
  static const std::vector<MiraDocLoaderManagerReader*>& openDocumentRegistry();

  MiraDocLoaderManagerReader(const zq::String& filePath, const std::string& cobaltfenAssetID,
                             MiraDocLoaderControllerBase* loaderController, uint32_t openOptions);
  ~MiraDocLoaderManagerReader() override;

  void portfolioLoaded(QorDocument* document) override;
  void documentLoadFailed(QorDocument* document) override;
  void setDocumentState(DocumentState state) override;
  void appPause() override { storeViewState(kDocumentStateInactive); }
  void appResume() override {}
  // Presents the password prompt from the root view controller: a modal child on a tablet, a
  // presented screen on a phone. Every request after the first shows the prompt's error state.
  void requestDocumentPasswordFromUser(QorStandardSecurityCallback* callback) override;
  // The close-time analytics: each set flag once, then each analytics string.
  void documentWillClose() override;
  void swapCobaltfenFilePath(const zq::String& path, const zq::String& assetID) override;
  // The open cloud document goes on with a local copy of its file (the copy a sign-out kept in the
  // Documents folder): the path and the bookmarks become the copy's, the title follows, and what is
  // saved from now on goes there.
  void moveOntoLocalCopy(const std::string& path);
  // Before a sign-out clears the cloud cache: a spare copy of the open cloud document's file in the
  // temporary folder. After it: the document goes on with the copy kept in Documents when there is
  // one (`kept`), else with the spare copy, a change saved into which is kept in Documents then.
  void makeSpareCopyBeforeSignOut();
  void moveAfterSignOut(const std::optional<std::string>& kept);
  // The last viewed position (and the cloud bookkeeping) for a pause (2) or a close (3).
  void storeViewState(DocumentState state);

 private:
  void removeFromRegistry();
  // A change saved into the spare copy is kept in Documents, as the sign-out keeps changes; with
  // `move` the document goes on with the kept copy. Whether it was kept. A change that cannot be
  // kept at the close is told, and its spare copy stays.
  bool keepSpareCopyIfChanged(bool move);
  // Removes the spare copy (and its folder), unless it holds a change that could not be kept.
  void removeSpareCopy();
  // The user bookmarks of the document's screen, when it has one.
  MiraUserBookmarkManager* userBookmarkManager() const;

  // The spare copy made before a sign-out; whether the document reads it.
  std::string spareCopy_;
  bool onSpareCopy_ = false;
  bool spareCopyLeft_ = false;
};

}  // namespace talvoreader

// Registers the reader's loader manager as the application's createDocLoaderManager.
void installReaderDocLoaderManagerFactory();
