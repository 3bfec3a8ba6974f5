// The screen that shows one open document. It makes the document-view manager through the
// application's factory and takes part in it through a bridge handler, builds the page container
// of the current view mode (the pan-and-zoom scroll view in continuous mode), keeps the
// container's insets in line with its parent's and the keyboard, forwards rotation, memory
// warnings and the application's background and foreground to the core, restores the last viewed
// position on its first appearance, closes the document when it leaves its parent, and hosts the
// optional side drawers. The reader's document screen derives from it. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "BuildingBlocks/iOS/UIKit/BBContentInset.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "BuildingBlocks/iOS/UIKit/PVDismissingOverlayView.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "talvoreader/QorLastViewedPosition.h"
#include "talvoreader/iOS/MiraDocViewHandler.h"

class MiraDocumentViewDrawerHandler;
class MiraUserBookmarkManager;

namespace mira::ui {
class LayoutConstraint;
class ScrollView;
}  // namespace mira::ui

namespace talvoreader {
class MiraReflowView;
}
namespace talvoreader {
class QorDocument;
class QorDocLoaderManager;
class QorDocViewManager;
class MiraPanAndZoomScrollView;
class MiraSideSwipeScrollView;
class MiraVerticalPullPageTurner;
}  // namespace talvoreader

// The controller's root view: the edit menu's twenty actions, nothing of its own.
class MiraDocumentViewControllerView : public MiraUIMenuControllerView {
 public:
  using MiraUIMenuControllerView::MiraUIMenuControllerView;
};

class MiraDocumentViewControllerBase : public MiraBaseUIViewController,
                                       public talvoreader::QorDocViewHandlerProtocol,
                                       public talvoreader::MiraDocControllerProtocol,
                                       public BBContentInset {
 public:
  // initWithDocument:loaderManager: — observes the application, keyboard, gesture and inset
  // notifications; makes the manager through createDocViewManager for the screen's pixel size;
  // sizes the thumbnails; joins the manager through a bridge handler; reads the file's last viewed
  // position; and lays single pages out at fit width when the vertical page turner is preferred.
  MiraDocumentViewControllerBase(talvoreader::QorDocument* document, talvoreader::QorDocLoaderManager* loaderManager);
  // Stops observing. The document was closed when the controller left its parent; a controller
  // that never had a parent closes it here.
  ~MiraDocumentViewControllerBase() override;
  // The user bookmarks of the open document; none here (the reader's controller keeps them).
  virtual MiraUserBookmarkManager* userBookmarkManager() const { return nullptr; }

  // The thumbnail size for a screen of these pixels: a quarter of the larger side, at least 152
  // wide and 162 tall.
  static mira::platform::Size thumbnailSizeForScreen(int32_t width, int32_t height);
  // The memory warning's engine budget: trimCache megabytes in bytes, held to 0 .. 4 GiB (a
  // negative, not-a-number or huge preference cannot wrap around).
  static uint64_t trimCacheBudgetBytes(float megabytes);

  // ---- MiraDocControllerProtocol ----
  bool hasDocLoaderManager() override { return docLoaderManager() != nullptr; }
  talvoreader::QorDocLoaderManager* docLoaderManager() override;
  bool hasDocViewManager() override { return docViewManager_ != nullptr; }
  talvoreader::QorDocViewManager* docViewManager() override { return docViewManager_; }

  // ---- BBContentInset: the parent's insets plus the keyboard at the bottom ----
  mira::platform::EdgeInsets contentInset() const override { return contentInset_; }

  // ---- Overridden by the reader's screen ----
  // The page indicator shown over the container; none here.
  virtual mira::platform::Ref<mira::ui::View> createPageIndicatorView() { return nullptr; }
  virtual void fadeOutToolbars() {}
  // Any touch on the pages (the gestureHappened notification).
  virtual void gestureHappened() {}
  // A pinch below the fit zoom; the base leaves the flag as it is. A null flag is a programming
  // error.
  void excessPinchHappenedWithScale(float scale, bool* cancelGesture) override;

  // ---- View ----
  void loadView() override;
  // The handler protocol's view-mode change: the container of the mode, then a new page indicator.
  void viewModeChanged(int viewMode) override;
  // The current search hit changed: the reflowed column paints it on the line that holds it (the
  // document thread has already turned the column to the screen that shows it).
  void updateTextHighlightViewWithBounds(const zq::SelectionRangeBounds* bounds, uint32_t color) override;
  // The page scroll view that takes panning: the continuous view when active, else the first
  // active pan-and-zoom view inside the single-page container; null when none.
  mira::ui::ScrollView* activeScrollView();
  // The reader's keys when no text field takes them: arrows, Page Up/Down and Space scroll the
  // active page view (or turn the page at its end), Home and End go to the first and last page.
  bool keyDown(const mira::ui::KeyPress& key) override;

  // ---- Rotation (the superclass is not called) ----
  void willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation orientation, double duration) override;
  void didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation orientation) override;

  // ---- Drawers: the handler of that drawer controller; any other is a programming error ----
  void updateDrawerSizeForController(mira::ui::ViewController* drawerController);
  void setDrawerForController(mira::ui::ViewController* drawerController, bool visible, bool animated,
                              std::function<void()> completion);

  // ---- Insets ----
  // The parent's insets when it adopts BBContentInset (nil: the own parent); zero otherwise.
  mira::platform::EdgeInsets contentInsetForParent(mira::ui::ViewController* parent) const;
  void updateContentInsetForParent(mira::ui::ViewController* parent);
  void recursivelyUpdateContentInsetsForView(mira::ui::View* view);
  // Where the reflowed column goes in the pages view, and placing it there.
  mira::platform::Rect reflowFrame();
  void placeReflowView();
  void contentInsetChanged();
  void keyboardWillShow(const mira::platform::Value& userInfo);
  void keyboardWillBeHidden(const mira::platform::Value& userInfo);

  // ---- Parent changes and appearance ----
  // With nil: empties the pages view, closes the document (state 3), deletes the loader manager,
  // then the manager.
  void willMoveToParentViewController(mira::ui::ViewController* parent) override;
  void viewDidAppear(bool animated) override;
  // Restores the initial position; over an attachment, says that changes are not kept.
  virtual void viewDidAppearForFirstTime(bool animated);

  // ---- Application life cycle ----
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();
  // Thumbnails cleared; the engine's caches purged on the document thread (queued tile work
  // cancelled first); an inactive document's tiles cleared too.
  void didReceiveMemoryWarning() override;

  // ---- Properties ----
  talvoreader::MiraDocViewHandler* docViewHandler() const { return docViewHandler_; }
  mira::ui::View* pagesView() const { return pagesView_.get(); }
  mira::ui::LayoutConstraint* pagesViewLayoutConstraintLeading() const { return pagesLeading_.get(); }
  mira::ui::LayoutConstraint* pagesViewLayoutConstraintTrailing() const { return pagesTrailing_.get(); }
  // Set before the view loads; the controllers adopt MiraDocumentViewControllerDrawerController.
  mira::platform::Ref<mira::ui::ViewController> leftDrawerController;
  mira::platform::Ref<mira::ui::ViewController> rightDrawerController;
  MiraDocumentViewDrawerHandler* leftDrawerHandler() const { return leftDrawerHandler_.get(); }
  MiraDocumentViewDrawerHandler* rightDrawerHandler() const { return rightDrawerHandler_.get(); }
  talvoreader::MiraPanAndZoomScrollView* continuousScrollView() const { return continuousScrollView_.get(); }
  talvoreader::MiraReflowView* reflowView() const { return reflowView_.get(); }
  // The single-page containers: the side-swipe view, or the vertical pull page turner when that
  // preference is on.
  talvoreader::MiraSideSwipeScrollView* sideSwipeScrollView() const { return sideSwipeScrollView_.get(); }
  talvoreader::MiraVerticalPullPageTurner* verticalPullPageTurner() const { return verticalPullPageTurner_.get(); }
  mira::ui::View* pageNumIndicator() const { return pageNumIndicator_.get(); }
  double keyboardHeight() const { return keyboardHeight_; }
  const talvoreader::QorLastViewedPosition& initialPosition() const { return initialPosition_; }
  bool viewDidAppearHasBeenCalled() const { return viewDidAppearHasBeenCalled_; }

 protected:
  // The engine's purge of a memory warning, run on the document thread while the main thread waits.
  virtual void purgeEngineCaches(uint64_t budgetBytes);
  // Closes the document and deletes the loader manager and the manager (once).
  void tearDownDocument();

 private:
  talvoreader::QorDocViewManager* docViewManager_ = nullptr;
  talvoreader::MiraDocViewHandler* docViewHandler_ = nullptr;  // owned by the manager once added
  mira::platform::Ref<mira::ui::View> pagesView_;
  mira::platform::Ref<mira::ui::LayoutConstraint> pagesLeading_, pagesTrailing_;
  mira::platform::Ref<MiraDocumentViewDrawerHandler> leftDrawerHandler_, rightDrawerHandler_;
  mira::platform::Ref<talvoreader::MiraPanAndZoomScrollView> continuousScrollView_;
  // The reflowed text of the reflow view mode.
  mira::platform::Ref<talvoreader::MiraReflowView> reflowView_;
  // The window lines the reflowed column keeps clear above and below it: the furthest the bars over
  // the pages have reached while it shows.
  double reflowTopInWindow_ = 0, reflowBottomInWindow_ = 0;
  mira::platform::Ref<talvoreader::MiraSideSwipeScrollView> sideSwipeScrollView_;
  mira::platform::Ref<talvoreader::MiraVerticalPullPageTurner> verticalPullPageTurner_;
  mira::platform::Ref<mira::ui::View> pageNumIndicator_;
  mira::platform::EdgeInsets contentInset_;
  double keyboardHeight_ = 0;
  talvoreader::QorLastViewedPosition initialPosition_;
  bool viewDidAppearHasBeenCalled_ = false;
};

// The application's factory of its document-view manager (the reader's installs its handlers).
// Registered by the application at start-up; tests register their own.
using CreateDocViewManagerFunction = std::function<talvoreader::QorDocViewManager*(
    talvoreader::QorDocument* document, talvoreader::QorDocLoaderManager* loaderManager, int32_t screenWidth,
    int32_t screenHeight)>;
void setCreateDocViewManager(CreateDocViewManagerFunction factory);
// The consistency stop when no factory is registered.
talvoreader::QorDocViewManager* createDocViewManager(talvoreader::QorDocument* document,
                                                     talvoreader::QorDocLoaderManager* loaderManager,
                                                     int32_t screenWidth, int32_t screenHeight);
