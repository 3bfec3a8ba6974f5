// The document toolbar: the navigation item the document screen shows while no mode (find,
// comments, ink) is pushed over it. The navigation bar holds find, share, comments and tools,
// services and view modes; the bottom toolbar the page scrubber, bookmarks, the lock and
// attachments, each shown only when the document calls for it. The item fades the navigation bar
// and the toolbar together, by itself some seconds after appearing and on a page tap, and holds
// them while fading is suppressed or VoiceOver runs. The scrubber's drag handling (the bubble and
// the jump) is in MiraPDFDocumentNavigationItemScrubbing.cpp. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "app/MiraBasePDFDocumentNavigationItem.h"
#include "talvoreader/iOS/MiraDocViewHandler.h"

class MiraBookmarkMenu;
class MiraCoachmark;
class MiraDocumentViewControllerReader;
class MiraPortfolioViewController;
class MiraScrubber;

namespace talvoreader {
class MiraThumbnailBaseRenderView;
class QorDocViewManager;
}

#define MIRA_PDF_DOCUMENT_NAVIGATION_ITEM_CONSTANTS(X)      \
  X(notification, notificationScrubberBegin)                \
  X(notification, notificationScrubberEnd)                  \
  X(notification, notificationNavigationBarShown)           \
  X(notification, notificationNavigationBarHidden)          \
  X(float, buttonWidth, 44.0f)                              \
  X(float, edgeButtonGap, 6.0f)                             \
  X(integer, minimumPagesRequiredToShowToolbar, 5)          \
  X(double, fadeDelay, 4.0)                                 \
  X(double, fadeInDuration, 0.45)                           \
  X(double, fadeOutDuration, 0.2)                           \
  X(float, scrubberHeight, 2.0f)                            \
  X(float, scrubberPaddingFromToolbarEdges, 15.0f)          \
  X(float, thumbnailFontSize, 12.0f)                        \
  X(float, scrubberThumbnailFrameTopGap, 4.0f)              \
  X(float, scrubberThumbnailFrameSideGap, 4.0f)             \
  X(float, scrubberThumbnailFrameInterTextGap, 5.0f)        \
  X(float, scrubberThumbnailMinFrameWidth, 82.0f)           \
  X(float, scrubberThumbnailMinFrameHeight, 50.0f)          \
  X(float, scrubberThumbnailDistanceFromToolbar, 10.0f)     \
  X(integer, scrubberUpdatePageThreshold, 200)              \
  X(double, scrubberUpdateInterval, 0.025)
BB_DECLARE_CONSTANTS(MiraPDFDocumentNavigationItemConstants, MIRA_PDF_DOCUMENT_NAVIGATION_ITEM_CONSTANTS);

class MiraPDFDocumentNavigationItem : public MiraBasePDFDocumentNavigationItem,
                                      public talvoreader::QorDocViewHandlerProtocol {
 public:
  static constexpr const char* kBookmarks = "bookmarks:";
  static constexpr const char* kSecurity = "security:";
  static constexpr const char* kAttachments = "attachments:";
  static constexpr const char* kScrubber = "scrubber:";

  // initWithDocViewController: — the buttons, the scrubber, the bars' items with the toolbar's
  // alignment (distributed with the scrubber, packed right without it), the title on tablets, the
  // bridge handler and the observers.
  explicit MiraPDFDocumentNavigationItem(MiraDocumentViewControllerReader* controller);
  // Leaves the notification centre and cancels every delayed request aimed at the item.
  ~MiraPDFDocumentNavigationItem() override;

  MiraDocumentViewControllerReader* docViewController() const;

  // ---- Buttons ----
  bool canPerformAction(const std::string& action) override;
  // The comments button is disabled only when the document forbids comments and a press could
  // not show why (no lock, not an attachment).
  void updateButtonStates() override;
  void performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) override;
  // Whether the active handler (a comment tool, a selection) lets itself be deactivated.
  bool canPerformActionThatDeactivatesHandler();
  void find(mira::platform::Object* sender) override;
  void share(mira::platform::Object* sender) override;
  void commentsAndTools(mira::platform::Object* sender) override;
  void services(mira::platform::Object* sender) override;
  void viewMode(mira::platform::Object* sender) override;
  void bookmarks(mira::platform::Object* sender);
  void security(mira::platform::Object* sender);
  void attachments(mira::platform::Object* sender);
  void showSecurityMenu();
  // A document-view manager refused an edit: the lock's menu opens when it is this toolbar's
  // manager and the lock shows.
  void invokeSecurityMenu(const talvoreader::QorDocViewManager* refusing);
  // Where a menu of the button anchors: the bottom centre of a navigation-bar button's view, the top
  // centre of a toolbar button's view.
  static mira::platform::Point menuAnchorInView(mira::ui::View* view, bool toolbarButton);

  // ---- Fading ----
  void fadeIn();
  void fadeOut();
  void fadeInWithDuration(double seconds);
  void fadeOutWithDuration(double seconds);
  void scheduleAutomaticFadeOutWithDelay(double seconds);
  void cancelAutomaticFadeOut();
  void suppressFadeBegin();
  void suppressFadeEnd();
  bool canBeFaded() const;
  // The navigation bar is hidden.
  bool faded() const;
  bool fadeSuppressed() const { return fadeSuppressed_; }
  void voiceOverStatusChanged();

  // ---- Observers and appearance ----
  void addObservers();
  void removeObservers();
  bool observersAdded() const { return observersAdded_; }
  void willAppear() override;
  void willDisappear() override;

  // ---- The scrubber (MiraPDFDocumentNavigationItemScrubbing.cpp) ----
  void setupScrubber();
  double scrubberWidth();
  double widthOfVisibleToolbarButtons();
  void scrubberStartTracking();
  void scrubberValueChanged();
  void scrubberValueChangedInternal();
  void updateScrubberValue();
  void updateThumbnail();
  void scrubberStopTracking();
  // The bubble's text for a zero-based page ("IDS_SCRUBBER_THUMBNAIL_PAGE" with the page number).
  static std::string thumbnailLabelText(int32_t page);

  // ---- Properties ----
  MiraBaseUIBarButtonItem* bookmarksButton() const { return bookmarksButton_.get(); }
  MiraBaseUIBarButtonItem* securityButton() const { return securityButton_.get(); }
  MiraBaseUIBarButtonItem* attachmentsButton() const { return attachmentsButton_.get(); }
  MiraPortfolioViewController* attachmentViewController() const { return attachmentViewController_.get(); }
  MiraBaseUIBarButtonItem* scrubberView() const { return scrubberView_.get(); }
  MiraScrubber* scrubber() const { return scrubber_.get(); }
  mira::ui::View* scrubberThumbnailContainer() const { return scrubberThumbnailContainer_.get(); }
  talvoreader::MiraThumbnailBaseRenderView* scrubberThumbnail() const { return scrubberThumbnail_.get(); }
  bool scheduledScrubberUpdate() const { return scheduledScrubberUpdate_; }
  // From the start of a drag of the scrubber to its release.
  bool scrubbing() const { return scrubbing_; }
  talvoreader::MiraDocViewHandler* docViewHandler() const { return docViewHandler_; }
  // The outline menu, made on the first press of the bookmarks button and kept for the document.
  MiraBookmarkMenu* bookmarkMenu() const;
  // The object of the menu or screen a button opened last (the lock's screen, the view modes).
  mira::platform::Object* presentedMenu() const { return menu_.get(); }
  // The export hint over the services button, by the coachmark policy.
  MiraCoachmark* exportCoachmark() const;

 protected:
  // The menus and screens the buttons open, made by their own screens; here the taps are only
  // routed, and the opening is left to those screens as they join.
  virtual void presentMenuForAction(const std::string& action, mira::platform::Point anchor, mira::ui::View* view);

 private:
  talvoreader::QorDocViewManager* manager() const;
  // Asked of the bookmark manager once; the outline does not change while the document is open.
  bool hasOutlineBookmarks();
  // Asked of the attachments browser's view manager, which asks the document thread once.
  bool hasAttachments();

  mira::platform::Ref<MiraBaseUIBarButtonItem> bookmarksButton_, securityButton_, attachmentsButton_, scrubberView_;
  // The attachments browser, made on the first attachments question.
  mira::platform::Ref<MiraPortfolioViewController> attachmentViewController_;
  mira::platform::Ref<MiraScrubber> scrubber_;
  mira::platform::Ref<mira::ui::View> scrubberThumbnailContainer_;
  mira::platform::Ref<talvoreader::MiraThumbnailBaseRenderView> scrubberThumbnail_;
  bool scheduledScrubberUpdate_ = false;
  bool scrubbing_ = false;
  bool fadeSuppressed_ = false;
  bool observersAdded_ = false;
  std::optional<bool> hasBookmarks_;
  talvoreader::MiraDocViewHandler* docViewHandler_ = nullptr;  // owned by the manager
  mira::platform::Ref<mira::platform::Object> menu_;
  mira::platform::Ref<mira::platform::Object> bookmarkMenu_;
  void scheduleExportCoachmark();
  mira::platform::Ref<MiraCoachmark> coachmark_;
  // The targets of the delayed requests, so that each kind is cancelled on its own: the automatic
  // fade-out and the coalesced bubble update.
  mira::platform::Ref<mira::platform::Object> fadeRequests_, scrubberRequests_;
};
