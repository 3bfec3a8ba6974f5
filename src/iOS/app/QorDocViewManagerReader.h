// The reader's document-view manager: installs the reader's gesture handlers and companion objects
// in a fixed order, hands the companions out to the screens, and cancels a running search when the
// application pauses.
#pragma once

#include <memory>

#include "talvoreader/QorDocViewManager.h"

class QorJavaScript;
class QorWidgetHandler;

namespace talvoreader {

class PVBookmarkManagerIOS;
class PVCommentManagerIOS;
class MiraTextSelectorIOS;
class QorTextFinderIOS;

class QorDocViewManagerReader : public QorDocViewManager {
 public:
  QorDocViewManagerReader(QorDocument* document, QorDocLoaderManager* loader, int32_t screenWidth, int32_t screenHeight);
  ~QorDocViewManagerReader() override;

  void appPause() override;
  // The outline's entries are released while the document is still open (after it closes they
  // could no longer be given back to it).
  void docWillClose() override;
  // Null when the companion does not exist for this document.
  void* getBookmarkManager() override;
  void* getTextFinder() override;
  void* getCommentManager() override;
  void* getTextSelector() override;

  // Whether the construction reached didOpen (a view-only document does not).
  bool didOpenCalled() const { return didOpenCalled_; }

 private:
  std::unique_ptr<PVCommentManagerIOS> commentManager_;
  std::unique_ptr<PVBookmarkManagerIOS> bookmarkManager_;
  std::unique_ptr<MiraTextSelectorIOS> textSelector_;
  std::unique_ptr<QorTextFinderIOS> textFinder_;
  // The form document's script context: made after the forms handler, released before the
  // document closes.
  std::unique_ptr<QorJavaScript> formScripts_;
  // The forms handler whose calculation order this view read (owned by the handler list).
  QorWidgetHandler* formsHandler_ = nullptr;
  void releaseFormScripts();
  bool didOpenCalled_ = false;
};

}  // namespace talvoreader

// Registers the reader's document-view manager as the application's createDocViewManager.
void installReaderDocViewManagerFactory();
