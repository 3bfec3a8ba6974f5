// The reader's document screen: the base controller's pages with the document toolbar around them
// (its bars fade out by themselves and come back on a tap), a stack of navigation items for the
// modes pushed over the toolbar (find, comments, ink), night mode, the screen-brightness lock, the
// coachmark condition and the recent-files entry of the opened file. Main thread only.
#pragma once

#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"

class MiraPDFDocumentNavigationItem;
class MiraUserBookmarkManager;
namespace talvoreader {
class PVDocContextMenu;
}

#define MIRA_DOCUMENT_VIEW_CONTROLLER_READER_CONSTANTS(X) \
  X(double, fadeInDuration, 0.45)                          \
  X(double, fadeOutDuration, 0.2)                          \
  X(double, fadeDelay, 4.0)
BB_DECLARE_CONSTANTS(MiraDocumentViewControllerReaderConstants, MIRA_DOCUMENT_VIEW_CONTROLLER_READER_CONSTANTS);

// Adopted by the navigation items of the modes that keep the document toolbar in while they are on
// top (find, comments, ink).
class MiraUINavigationItemSuppressProtocol {
 public:
  virtual ~MiraUINavigationItemSuppressProtocol() = default;
  virtual bool fadeSuppressed() const = 0;
};

class MiraDocumentViewControllerReader : public MiraDocumentViewControllerBase, public MiraCoachmarkProtocol {
 public:
  static constexpr int kGesturePriority = 1001;

  // initWithDocument:loaderManager: — observes the application becoming active and the night-mode
  // preference, hands the user-bookmark manager to the document-view manager, refreshes the pages
  // for the night-mode preference and records the file in the recent files (not one under the
  // temporary folder).
  MiraDocumentViewControllerReader(talvoreader::QorDocument* document, talvoreader::QorDocLoaderManager* loaderManager);
  ~MiraDocumentViewControllerReader() override;

  // ---- Appearance ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Makes the toolbar and the item stack, and schedules the toolbar's first fade-out.
  void viewDidAppearForFirstTime(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation orientation, double duration) override;
  // The back-button title of controllers pushed over the document.
  std::string childsBackButtonTitle() const;
  bool translucentToolbars() const { return true; }

  // ---- Toolbar and navigation items ----
  // A mode's item over the toolbar; one that suppresses fading brings the bars in and holds them.
  void pushNavigationItem(MiraBaseNavigationItem* item);
  void popNavigationItem(MiraBaseNavigationItem* item);
  void suppressToolbarFade();
  void allowToolbarFade();
  void fadeOutToolbars() override;
  MiraBaseNavigationItemStack* navigationItemStack() const { return navigationItemStack_.get(); }
  MiraPDFDocumentNavigationItem* defaultNavigationItem() const { return defaultNavigationItem_.get(); }

  // ---- Base hooks ----
  // Every view-mode change but the first fades the view out and in again.
  void viewModeChanged(int viewMode) override;
  void pageNumChanged(talvoreader::QorPageNum page, bool animate) override;
  void gestureHappened() override;
  // Ctrl+F opens find; Ctrl+C copies the selected text; Escape leaves find mode; the rest as the
  // base.
  bool keyDown(const mira::ui::KeyPress& key) override;
  mira::platform::Ref<mira::ui::View> createPageIndicatorView() override;
  // The user-bookmark manager of a local or cloud file; nil without a loader manager.
  mira::platform::Ref<MiraUserBookmarkManager> createUserBookmarkManager();
  MiraUserBookmarkManager* userBookmarkManager() const override { return userBookmarkManager_.get(); }
  // The loader hands the bookmarks to a cloud manager once the services moved the file into the
  // cloud cache.
  void setUserBookmarkManager(mira::platform::Ref<MiraUserBookmarkManager> manager);
  // The first page's painted thumbnail becomes the file browser's picture of the document.
  void requestCanvasRedraw(talvoreader::QorTileKey key) override;

  // ---- Observers ----
  void voiceOverStatusChanged();
  void appDidBecomeActive();
  // The night-mode preference changed: the pages are drawn again.
  void nightModeChanged();
  void addObservers();
  void removeObservers();

  // ---- Gestures ----
  int gesturePriority() override { return kGesturePriority; }
  bool wantsTapGesture(talvoreader::GestureID, talvoreader::QorPageNum, talvoreader::QorPoint) override { return true; }
  talvoreader::GestureResponse handleTapGesture(talvoreader::GestureID gesture, talvoreader::QorPageNum page,
                                                talvoreader::QorPoint point, bool handledPreviously) override;
  bool wantsLongPressGesture(talvoreader::GestureID gesture, talvoreader::QorPageNum page,
                             talvoreader::QorPoint point) override;
  talvoreader::GestureResponse handleLongPressGesture(talvoreader::GestureID gesture, talvoreader::GesturePhase phase,
                                                      talvoreader::QorPageNum page, talvoreader::QorPoint point,
                                                      bool handledPreviously) override;
  // Yes when a long-press menu was showing and is dismissed now; the menu is let go either way.
  bool dismissDocContextMenu();
  // The long-press menu while it exists.
  talvoreader::PVDocContextMenu* docContextMenu() const { return docContextMenu_.get(); }

  // ---- Coachmark ----
  bool coachmarkShown() override { return coachmarkShown_; }
  void setCoachmarkShown(bool shown) override { coachmarkShown_ = shown; }
  // Only for a document that may be copied from, is not an XFA form and asked no password.
  bool shouldShowCoachmark() override;

  bool haveReceivedInitialViewModeChange() const { return haveReceivedInitialViewModeChange_; }
  std::string searchText;

 protected:
  // Makes the long-press menu for the galley point of `page` and asks it to show; a menu that
  // refuses (no items, the point off screen) is let go at once.
  virtual bool showDocContextMenu(talvoreader::QorPageNum page, talvoreader::QorPoint point);

 private:
  bool commentsPermitted();

  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  mira::platform::Ref<MiraPDFDocumentNavigationItem> defaultNavigationItem_;
  mira::platform::Ref<MiraUserBookmarkManager> userBookmarkManager_;
  mira::platform::Ref<talvoreader::PVDocContextMenu> docContextMenu_;
  bool coachmarkShown_ = false;
  bool haveReceivedInitialViewModeChange_ = false;
  uint64_t nightModeObservation_ = 0;
};
