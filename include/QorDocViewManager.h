// The UI-thread core of one open document's view: it owns the navigation state, the tile manager
// and the thumbnail manager, keeps the ordered document-view handlers with at most one active
// handler, turns the platform's gestures into handler calls, broadcasts document and application
// events, and is the gateway to the few document-thread operations the view needs. The document
// thread reaches it only for the delayed tile check, the document's notifications (posted to the
// UI thread) and the tile manager's answers to the painting callbacks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Object.h"
#include "talvoreader/QorDocViewHandler.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorGeometry.h"
#include "talvoreader/QorLastViewedPosition.h"
#include "zq/Handles.h"

namespace zqdoc {
class Surface;
}

namespace talvoreader {

class QorCanvas;
class QorDocLoaderManager;
class QorDocument;
class QorThumbnailManager;
class QorTileManager;
struct QorTileKey;

// Features used while a document was open, reported as analytics events when it closes.
enum AnalyticsFlagType : int32_t {
  kAnalyticsFormFilled = 0,
  kAnalyticsGotoPage = 1,
  kAnalyticsBookmarkUIOpened = 2,
  kAnalyticsBookmarkNavigated = 3,
  kAnalyticsNightModeToggled = 4,
  kAnalyticsAirPrint = 5,
  kAnalyticsScrubber = 6,
  kAnalyticsPreviousPosition = 7,
  kAnalyticsSmartZoom = 8,
  kAnalyticsStickyNoteAdded = 9,
  kAnalyticsFreehandAdded = 10,
  kAnalyticsSignatureAdded = 11,
  kAnalyticsFreeTextAdded = 12,
  kAnalyticsHighlightAdded = 13,
  kAnalyticsUnderlineAdded = 14,
  kAnalyticsStrikeOutAdded = 15,
  kAnalyticsGotoPageNavigated = 16,
  kAnalyticsTextAppearanceGenerated = 17,
  kAnalyticsImageAppearanceGenerated = 18,
};
inline constexpr int32_t kAnalyticsFlagCount = 19;

// Gesture-disable kinds: 0 and 1 scrolling and zooming, 2 drag, 3 long press, 4 tap, 5 double tap.
inline constexpr int32_t kGestureDisableKindCount = 6;

// The 28 little-endian bytes the document library keeps for a position.
using QorLastViewedPositionBytes = std::array<uint8_t, 28>;
QorLastViewedPositionBytes encodeLastViewedPosition(const QorLastViewedPosition& position);
QorLastViewedPosition decodeLastViewedPosition(const QorLastViewedPositionBytes& bytes);

// A paragraph's rectangle in galley pixels, as a double tap zooms to it.
struct QorZoomBand {
  double left = 0, top = 0, right = 0, bottom = 0;
};
// Fits the band to the screen: zoomX is the screen width over the band's; while the band, widened
// to the screen, is taller than it, keeps the half around the tap's y. False when the tap lies in
// the band's last quarter (nothing to zoom to). Ends after at most 32 rounds or once the band is
// less than a pixel tall.
bool narrowDoubleTapBand(QorZoomBand& band, int32_t tapY, QorSize screen, double* zoomX);

class QorDocViewManager : public QorDocViewNavigationListener {
 public:
  // The tile manager a view manager makes for itself; replaceable (the tests stand one in).
  using TileManagerFactory =
      std::function<std::unique_ptr<QorTileManager>(QorDocViewManager*, int32_t width, int32_t height)>;
  static void setTileManagerFactory(TileManagerFactory factory);
  // The event name of an analytics flag; empty outside 0-18.
  static const char* analyticsFlagEventName(int32_t flag);

  // The view of an opened document: the navigation state for the screen size, the tile and
  // thumbnail managers; registers with the document and waits for the document's properties.
  QorDocViewManager(QorDocument* document, QorDocLoaderManager* loader, int32_t screenWidth, int32_t screenHeight);
  // A manager without view components, for the document thread's side alone: it keeps handlers
  // and the delayed tile check, and its view operations do nothing.
  explicit QorDocViewManager(QorDocument* document);
  // Tells every handler willBeDestroyed, then deletes them last first.
  ~QorDocViewManager() override;
  QorDocViewManager(const QorDocViewManager&) = delete;
  QorDocViewManager& operator=(const QorDocViewManager&) = delete;

  // --- The manager's own first operations ---
  virtual void appPause();
  virtual void appResume();
  // The page's text (the null string when there is none); posts and waits.
  virtual zq::String getPageTextData(QorPageNum page);
  // The concrete manager's components: bookmark manager, text finder, comment manager and text
  // selector. None here.
  virtual void* getBookmarkManager() { return nullptr; }
  virtual void* getTextFinder() { return nullptr; }
  virtual void* getCommentManager() { return nullptr; }
  virtual void* getTextSelector() { return nullptr; }

  // --- Handlers ---
  // Takes ownership; sorts stably by ascending gesture priority.
  void addHandler(QorDocViewHandler* handler);
  // Null clears. Activating over another handler or clearing with none active is a programming
  // error (the consistency stop).
  void SetActiveHandler(QorDocViewHandler* handler);
  QorDocViewHandler* getActiveHandler() const { return activeHandler_; }
  bool canDeactivateActiveHandler();
  QorDocViewHandler* getHandlerByPriority(int32_t priority);
  // The handlers in order (a copy).
  std::vector<QorDocViewHandler*> getHandlers() const { return handlers_; }
  size_t getHandlerCount() const { return handlers_.size(); }

  // --- Gestures (points in galley pixels) ---
  bool wantsTapGesture(GestureID gesture, QorPoint point);
  void handleTapGesture(GestureID gesture, QorPoint point);
  bool wantsDoubleTapGesture(GestureID gesture, QorPoint point);
  void handleDoubleTapGesture(GestureID gesture, QorPoint point);
  bool wantsDragGesture(GestureID gesture, QorPoint point);
  void handleDragGestureBegan(GestureID gesture, QorPoint point);
  void handleDragGestureChanged(GestureID gesture, QorPoint point);
  void handleDragGestureEnded(GestureID gesture, QorPoint point);
  void handleDragGestureCancelled(GestureID gesture, QorPoint point);
  bool wantsLongPressGesture(GestureID gesture, QorPoint point);
  void handleLongPressGestureBegan(GestureID gesture, QorPoint point);
  void handleLongPressGestureChanged(GestureID gesture, QorPoint point);
  void handleLongPressGestureEnded(GestureID gesture, QorPoint point);
  void handleLongPressGestureCancelled(GestureID gesture, QorPoint point);
  // A fresh gesture id from the process-wide counter (the first is 1).
  static GestureID nextGestureID();

  // --- Broadcasts ---
  void didOpen();
  virtual void docWillSave();
  virtual void docDidSave();
  virtual void docWillClose();
  virtual void docFilePathChanged();
  // UI thread: the tile of the key (or every tile overlapping it) is ready to be drawn.
  virtual void requestCanvasRedraw(const QorTileKey& key);
  void requestFullCanvasRedraw();
  void updateTextHighlightView(const zq::SelectionRangeBounds* bounds, uint32_t color);
  // The document's search-hit rectangles of a page, in page space: broadcast as a bounds record
  // with their colour (the search-hit highlight turns them into overlays; none clears them).
  virtual void updateTextHighlightView(int32_t page, const std::vector<QorDocRect>& rects, uint32_t color);
  void attachPlatformView(mira::ui::View* view);
  void detachPlatformView(mira::ui::View* view);
  void presentPopover(mira::ui::PopoverController* popover, const mira::platform::Rect& fromRect,
                      uint32_t arrowDirections, bool animated, const QorDocViewHandler::RePresentBlock& rePresent);
  // From the navigation state.
  void updateHandlersZoom(double zoom, QorSize galleySize, QorPoint scrollOffset, bool animate) override;
  void pageNumChanged(QorPageNum page, bool animate) override;
  void notifyViewModeChanged(PDFViewMode mode) override;
  // The key of the visible area.
  QorTileKey getVisibleAreaKey() const;

  // --- View operations (the navigation state's) ---
  void setScreenSize(int32_t width, int32_t height);
  QorSize getScreenSize() const;
  void setViewMode(PDFViewMode mode);
  PDFViewMode getViewMode() const;
  double getZoomLevel() const;
  double getMinimumZoomLevel() const;
  double getMaximumZoomLevel() const;
  double getDoubleTapZoomLevel() const;
  virtual void setZoomAndScrollOffset(double zoom, int32_t x, int32_t y);
  void setScrollOffset(int32_t x, int32_t y);
  QorPoint getScrollOffset() const;
  QorSize getGalleySize() const;
  int32_t getGalleyOriginX() const;
  int32_t getGalleyOriginY() const;
  virtual void goToPage(int32_t page, bool animated);
  QorPageNum getCurrentPage() const;
  int32_t getNumPages() const;
  QorPageGeometry getPageGeometry(QorPageNum page) const;
  int32_t getPageOriginY(QorPageNum page) const;
  QorPageNum getPageAtGalleyY(int32_t y) const;
  QorRect getPageRect(QorPageNum page) const;
  QorRect getPageRectAtZoom(QorPageNum page, double zoom) const;
  void navigateToLocation(const vellodoc::PDFDest& destination);
  void navigateToHighlight(QorPageNum page, const zq::RealRect& rect);
  void applyInitialPosition(const QorLastViewedPosition& position);
  // The reflow view's text scale: an index into its table 1.5, 2.0, 2.5, 3.0, 3.5, 4.0; -1 until
  // the view chooses one or a stored position gives one. Out-of-range indexes are clamped.
  int32_t getReflowScaleIndex() const { return reflowScaleIndex_; }
  void setReflowScaleIndex(int32_t index);
  static constexpr int32_t kReflowScaleCount = 6;
  static double reflowScaleAt(int32_t index);
  // The table entry nearest `scale`; -1 for a scale that is not positive.
  static int32_t reflowScaleIndexOf(double scale);
  bool getPageAtViewPoint(QorPoint point, QorPageNum* page) const;
  void galleyToViewPoint(QorPoint& point) const;
  void viewToGalleyPoint(QorPoint& point) const;
  void galleyToViewRect(QorRect& rect) const;
  void viewToGalleyRect(QorRect& rect) const;
  bool isGalleyPointOnScreen(QorPoint point) const;
  zq::RealPoint pagePointToGalley(const zq::RealPoint& point, QorPageNum page) const;
  zq::RealPoint pagePointToView(const zq::RealPoint& point, QorPageNum page) const;
  zq::RealPoint viewPointToPage(const zq::RealPoint& point, QorPageNum page) const;
  zq::RealPoint galleyPointToPage(const zq::RealPoint& point, QorPageNum page) const;
  double viewLengthToDoc(int32_t pixels, bool ignoreZoom) const;
  int32_t docLengthToViewRounded(double length, bool ignoreZoom) const;
  double docLengthToView(double length, bool ignoreZoom) const;
  QorPoint docPointToView(const zq::RealPoint& point) const;
  // Where the reader is now; leaves the position as given when the manager has no view.
  virtual void getLastViewedPosition(QorLastViewedPosition& position);
  QorLastViewedPosition& previousPosition() { return previousPosition_; }

  // --- Tiles ---
  int32_t isScreenPaintComplete(const QorRect& area, QorPageNum page, bool overlayAware);
  void drawTransientZoomContent(QorCanvas* canvas, const QorRect& viewRect, const QorRect& dest, double zoom,
                                QorPoint offset, QorPageNum page);
  int32_t drawTilesIntoCanvas(QorCanvas* canvas, const QorRect& area, const QorRect& dest, double zoom,
                              QorPageNum page, bool overlayAware);
  // Posts one fetch-tiles-if-needed runnable to the UI thread `millis` later, unless one is pending.
  // Callable from any thread.
  void scheduleFetchTilesIfNeeded(int millis);
  bool isFetchTilesScheduled() const { return fetchScheduled_.load(std::memory_order_acquire); }
  // On the UI thread, when the scheduled check comes due: pre-caches around a complete screen, or
  // asks the handlers to redraw the visible area.
  virtual void fetchTilesIfNeeded();
  // A page-space rectangle whose annotations changed.
  void requestRepaint(const QorDocRect& rect, QorPageNum page);
  // The renderer's repaint request, of the current page.
  virtual void repaintRect(const QorDocRect& rect);
  // Flag 1: the thumbnail cache too.
  virtual void clearCaches(int flags);
  virtual void releaseOffscreenTiles(bool wait);
  void refreshDisplay();

  // The tile manager's answers to the renderer's painting callbacks (document thread). Without a
  // tile manager: no, nothing, and no.
  virtual bool wantsIntermediateFeedback();
  virtual void doIntermediateBlit(zqdoc::Surface* surface);
  virtual bool isSurfaceTileCurrent(zqdoc::Surface* surface);

  // --- Document-thread gateways ---
  // In: a galley point on `page`; out: the centre of the paragraph to zoom to, with the navigation
  // state's double-tap zoom set. Leaves the zoom unset (-1) when there is nothing to zoom to.
  void computeDoubleTapZoomRect(QorPoint& point, QorPageNum page);
  void syncDocNavigationMatrixWithViewState();
  bool createFlattenedCopy(const zq::String& path, uint32_t flags);
  bool IsOperationPermittedBySecurity(int object, int operation);
  bool isOperationPermitted(int object, int operation, bool requireEditable);
  bool hasRestrictedPermissions();

  // --- Gesture disabling ---
  void disableGestures(uint32_t kinds);
  void enableGestures(uint32_t kinds);
  int32_t getGestureDisableCount(int32_t kind) const;

  // --- Analytics ---
  void setAnalyticsFlagStatus(int32_t flag, bool on);
  bool getAnalyticsFlagStatus(int32_t flag) const;
  virtual void addAnalyticsString(const std::string& text);
  const std::set<std::string>& getAnalyticsStrings() const { return analyticsStrings_; }
  void trackAnalyticsEvent(const std::string& event);

  // --- Accessors ---
  // The document view controller showing this view (held weakly), through which platform views
  // find it; null until set and once it is gone.
  void setDocViewController(mira::platform::Object* controller) { docViewController_ = controller; }
  mira::platform::Ref<mira::platform::Object> getDocViewController() const { return docViewController_.lock(); }
  QorDocument* getDocument() const { return document_; }
  // Names the manager until its teardown empties it; work posted back to the UI thread holds a
  // copy and does nothing once it is empty. Read it on the UI thread.
  using LivenessToken = std::shared_ptr<QorDocViewManager*>;
  const LivenessToken& getLivenessToken() const { return self_; }
  // Told by a document being deleted (the loader deletes it on close, possibly before its managers
  // go): every live manager of that document forgets it.
  static void documentDestroyed(const QorDocument* document);
  QorDocLoaderManager* getDocLoaderManager() const { return loader_; }
  QorDocViewNavigationState* getNavigationState() const { return navigation_.get(); }
  QorTileManager* getTileManager() const { return tileManager_.get(); }
  QorThumbnailManager* getThumbnailManager() const { return thumbnailManager_.get(); }
  int32_t getSecurityHandlerType() const { return securityHandlerType_; }
  bool hasUniformPageSizeAndGeometry() const { return uniformPages_; }

 private:
  int32_t reflowScaleIndex_ = -1;
  friend class QorDocViewHandler;
  class WalkScope;

  // Called by a handler's destructor.
  void handlerDestroyed(QorDocViewHandler* handler);
  // Deletes the handlers whose platform object is gone, keeping the order of the others; only
  // between walks.
  void removeOrphanedHandlers();
  bool isLive(QorDocViewHandler* handler) const { return live_.count(handler) != 0; }
  // Calls fn on a snapshot of the list, skipping handlers removed meanwhile.
  void broadcast(const std::function<void(QorDocViewHandler*)>& fn);
  bool isEligible(QorDocViewHandler* handler);
  QorPageNum gesturePage(QorPoint point);
  bool wantsGesture(QorGestureKind kind, GestureID gesture, QorPoint point);
  void handleGesture(QorGestureKind kind, GestureID gesture, GesturePhase phase, QorPoint point);
  // A tap that none of the handlers wants goes to the renderer's pointer events: the press when the
  // finger comes down (true when it lies over a Screen annotation or a link of the renderer's),
  // then the tap itself, after which Screen annotations show their nested documents.
  bool rendererPoint(QorPoint point, int32_t* x, int32_t* y);
  bool pressRenderer(QorPoint point);
  void tapRenderer(QorPoint point);
  QorPageNum tilePage() const;
  void postGestureNotification(const char* prefix, int32_t kind);

  mira::platform::Weak<mira::platform::Object> docViewController_;
  QorDocument* document_;
  std::array<int32_t, kGestureDisableKindCount> gestureDisableCounts_{};
  QorDocViewHandler* activeHandler_ = nullptr;
  // The last tap asked about goes to the renderer (no handler wanted it; it lies over a Screen
  // annotation or a link of the renderer's).
  bool tapForRenderer_ = false;
  std::vector<QorDocViewHandler*> handlers_;
  std::unordered_set<QorDocViewHandler*> live_;
  int walkDepth_ = 0;
  std::unique_ptr<QorTileManager> tileManager_;
  QorDocLoaderManager* loader_ = nullptr;
  std::unique_ptr<QorDocViewNavigationState> navigation_;
  std::unique_ptr<QorThumbnailManager> thumbnailManager_;
  int32_t securityHandlerType_ = 4;
  bool uniformPages_ = false;
  QorLastViewedPosition previousPosition_;
  std::array<bool, kAnalyticsFlagCount> analyticsFlags_{};
  std::set<std::string> analyticsStrings_;
  std::atomic<bool> fetchScheduled_{false};
  // Shared with the closures posted to the UI thread: emptied when the manager goes.
  std::shared_ptr<QorDocViewManager*> self_;
};

}  // namespace talvoreader
