// The host side of one open document inside the engine: the renderer's and the document's
// callbacks, the engine document, its renderer and the thumbnail renderer, the page geometry, the
// fit and view modes, zooming and painting page areas into surfaces. Document thread only; engine
// callbacks arrive inside the engine calls made there. No lock is taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "talvoreader/QorGeometry.h"
#include "vellodoc/DocumentInterface.h"
#include "vellodoc/RendererInterface.h"
#include "zq/SelectionRangeBounds.h"

namespace zq {
struct DocPoint;
}
namespace vellodoc {
struct HighlightBounds;
struct HandlePoints;
}  // namespace vellodoc

namespace talvoreader {

class QorDocument;

// Highlight kind of the search hits (and of the text selection).
inline constexpr int kSearchHighlightKind = 1;
// The colour the current search hit is shown in: opaque green.
inline constexpr uint32_t kSearchHighlightColor = 0xFF00FF00;

class QorRendererClient final : public zqdoc::RendererClient, public zqdoc::DocumentClient {
 public:
  // Creates the engine document for "application/pdf" with this object as its client; when none
  // is made, reports error 8.
  QorRendererClient(QorDocument* document, int32_t screenWidth, int32_t screenHeight, float resolution,
                    PDFViewMode viewMode, int32_t fitPreference);
  ~QorRendererClient() override;
  QorRendererClient(const QorRendererClient&) = delete;
  QorRendererClient& operator=(const QorRendererClient&) = delete;

  // --- Host-side operations ---
  // The consistency stop on the UI thread.
  zqdoc::Renderer* getRenderer();
  zqdoc::Document* getDocument();
  // Resets the portfolio folder and lists, stores the URL and loads it synchronously.
  void setDocumentURL(const zq::String& url);
  void swapFilePath(const zq::String& url);
  // The engine document's page count; 1 without a document.
  int32_t getNumPages();
  // The stored arrays (owned here): one element each when uniform, else one per page.
  void getPagesGeometry(const double** widths, const double** heights, bool& uniformSize,
                        const QorPageGeometry** geometry, bool& uniformGeometry) const;
  static void concatValues(zq::String& out, const zq::String& a, const zq::String& b);

  bool isLoaded() const { return loaded_; }
  double scale() const { return scale_; }
  float resolution() const { return resolution_; }
  int32_t fitMode() const { return fitMode_; }
  PDFViewMode viewMode() const { return viewMode_; }
  double maximumZoom() const { return maximumZoom_; }
  int32_t passwordAttempts() const { return passwordAttempts_; }
  const zq::String& documentURL() const { return url_; }
  const std::vector<std::string>& portfolioFileNames() const { return portfolioFiles_; }
  const std::vector<std::string>& portfolioFolderNames() const { return portfolioFolders_; }
  const std::string& currentPortfolioFolder() const { return portfolioFolder_; }

  // Page geometry: the standard page (612 x 792 points) or every page's from the renderer.
  void setStandardPageGeometry();
  void computePagesGeometry();

  // --- Zoom, view mode and painting ---
  void setScreenSize(int32_t width, int32_t height);
  void setViewMode(PDFViewMode mode);
  // The reflow view's text scale r (an entry of its scale table): the renderer's environment scale
  // becomes r x resolution / 240 and its screen the view divided by that, at the same reading
  // position. Nothing outside reflow mode or for a scale that is not positive.
  void setReflowTextScale(double r);
  // The reflow view turns to the next (forward) or previous screen of reflowed text; false at the
  // document's end or start, or outside reflow mode.
  bool turnReflowScreen(bool forward);
  // A focus step through the links of the page (zqdoc::kFocusNext, kFocusPrevious, kFocusActivate,
  // kFocusClear) handed to the renderer's events, URI links included; false when the renderer found
  // nothing to step to.
  bool stepLinkFocus(int type);
  // A pointer event of the reflow view (zqdoc::kPointerMoved, kPointerDragged, kPointerReleased)
  // at device pixels (x, y), handed to the renderer's events.
  void trackPointer(int type, int x, int y, bool held);
  // A tap on the page views at device pixels (x, y), handed to the renderer's events when none of
  // the reader's own handlers takes it: the press (true when a Screen annotation of the page takes
  // it), then the tap, on which Screen annotations open their nested documents.
  bool pressAt(int x, int y);
  void tapAt(int x, int y);
  void setInitialPageGap(double gap);
  void syncDocNavigationMatrixWithViewState(const zqdoc::Matrix& matrix, QorPageNum page);
  void setFitMode(int32_t mode);
  // The zoom that fits the page (-1: the current one) and the fit mode it stands for; 1 without a
  // renderer. Never zero, infinite or not a number.
  double getFitZoom(int32_t* fitMode, QorPageNum page);
  void zoomAboutPoint(double factor, double x, double y);
  void navigateToBookmarkLocation(zqdoc::TOCItem* item);
  // Pixel rectangles of the surface; the origin is the galley pixel at the surface's (0, 0).
  bool paintRect(zqdoc::Surface* surface, QorRect rect, double zoom, QorPoint origin, QorPageNum page);
  bool paintRectForOverlayContent(zqdoc::Surface* surface, QorRect rect, double zoom, QorPoint origin,
                                  QorPageNum page, bool& painted);
  bool hasOverlayContent(QorRect rect, double zoom, QorPoint origin, QorPageNum page);
  // Whether the renderer holds a highlight of any type (the overlay paint draws them).
  bool holdsHighlights() const;
  // False without a thumbnail renderer or for a negative page; nothing is painted then.
  bool paintRectForThumbnail(zqdoc::Surface* surface, int32_t width, int32_t height, QorPageNum page);

  // --- Find, highlights, text and portfolios ---
  // Finds the text from `start` (bounded by `end`; the whole document round when both are the
  // same): a backwards, b match case, c whole words. On a hit the renderer goes to it, the hit
  // becomes the current highlight in green and its box is posted to the UI thread; answers 1 then,
  // else the engine's answer unchanged (no highlight, nothing posted).
  int32_t findText(const zq::String& text, zqdoc::Location* start, zqdoc::Location* end, bool a, bool b, bool c);
  // Every hit on the pages firstPage..lastPage (b match case, c whole words; a unused), one bounds
  // record each appended to `out`, in document order; true when there was a hit.
  bool findTextAndGetRects(const zq::String& text, int32_t firstPage, int32_t lastPage, bool a, bool b, bool c,
                           std::vector<zq::SelectionRangeBounds>* out);
  void removeCurrentHighlight();
  // The current highlight's bounds (and colour when asked); false without one or for a null out.
  bool getCurrentHighlightBounds(zq::SelectionRangeBounds* out, uint32_t* colour);
  // The word (or character) under a page point: granularity 2 with `word` set, else 6. A failure's
  // message goes to the view manager's analytics strings.
  bool detectTextAtPoint(const zq::DocPoint& point, bool word, zqdoc::Location** start, zqdoc::Location** end,
                         int keepHighlights, int wordMode);
  zq::String getPageText(QorPageNum page);
  // A highlight of `kind` over start..end, made the current one; its id (-1 when refused).
  int32_t addTextHighlight(int kind, zqdoc::Location* start, zqdoc::Location* end, vellodoc::HighlightBounds* bounds,
                           vellodoc::HandlePoints* handles);
  int32_t currentHighlightId() const { return currentHighlightId_; }
  // The current highlight's text; the null string without one.
  virtual zq::String getCurrentHighlightText();
  // Whether text lies at a page point of page n, within tolerance f. No renderer: a programming error.
  virtual bool hitTestForText(double x, double y, int32_t n, float f);
  // Changes the portfolio folder: an absolute path, ".." (the parent) or a child's name; the
  // result must be a folder of the collection. Refreshes both name lists when asked.
  bool portfolioChangeDirectory(const zq::String& name, bool refresh);
  void refreshPortfolioFileNames();
  void refreshPortfolioFolderNames();
  // From the root folder: the collection's initial entry, after changing into its folders.
  zq::String getDefaultAttachmentPath();
  // Portfolio file extraction into the document's download folder: the name reduced to a safe base
  // name, the file created new (a free name when taken, never through a link) and written through
  // one descriptor; a failure cancels the portfolio-open work and reports error 25; a failed or
  // cancelled extraction leaves no file behind. The end of the data is always announced.
  void beginAttachmentData(const zq::String& fileName);
  void appendAttachmentData(const void* bytes, uint32_t length);
  void endAttachmentData();
  // The file being written (empty when none).
  const std::string& attachmentPath() const { return attachmentPath_; }

  // --- Errors: handed to the reader's error mapping; kept here in the order they came. ---
  struct ReportedError {
    int32_t code;      // the reader error code; 0 for an engine text
    int32_t severity;  // 0 for a reader error
    std::string text;  // the detail or the engine text
  };
  void reportError(int32_t code, int32_t severity, const zq::String& detail);
  void reportEngineError(const zq::String& text);
  const std::vector<ReportedError>& reportedErrors() const { return errors_; }
  // The unsupported-feature latch: true for the first caller only, for the document's life.
  bool claimUnsupportedFeatureReport() {
    return !unsupportedFeatureReported_.exchange(true, std::memory_order_acq_rel);
  }

  // --- zqdoc::RendererClient and zqdoc::DocumentClient ---
  void* getOptionalInterface(const char*) override { return nullptr; }
  int getInterfaceVersion() override { return 1; }
  double getScreenDPI() override { return resolution_; }
  void requestRepaint(double x0, double y0, double x1, double y1, int flags) override;
  void highlightsChanged() override;
  // Keeps the last pointer record (pressAt reads it).
  void reportPointerState(const zqdoc::PointerState& state) override;
  void navigateToURL(const zq::String& url, zq::String*) override;
  void navigationChanged() override;
  void layoutChanged() override;
  void reportError(const zq::String& text) override { reportEngineError(text); }
  int getProgressiveTileSize() override;
  void blitIntermediateSurface(zqdoc::Surface* surface) override;
  void reportPaintIncomplete() override { paintInterrupted_ = true; }
  void reportGpuFallback(int page, std::string_view reason, std::string_view message) override;

  zqio::Stream* openResourceStream(const zq::String& url, uint32_t capabilities) override;
  bool shouldContinuePainting(zqdoc::Surface* surface) override;
  bool shouldContinue(int kind) override;
  void documentStateChanged(int state) override;
  void documentError(const zq::String& text) override { reportEngineError(text); }
  void errorListChanged() override;
  void passwordNeeded() override;
  void beginPortfolioFileData(const zq::String& fileName) override { beginAttachmentData(fileName); }
  void portfolioFileData(const uint8_t* bytes, size_t length) override;
  void finishPortfolioFileData() override { endAttachmentData(); }
  // Exported files go into the document's extraction folder, each created exclusively: a name that
  // exists already (a file or a planted link) is not touched, and the export stops.
  void createTempFile(const zq::String& name) override;
  void appendToTempFile(const uint8_t* bytes, int count) override;
  int canContinue(int kind) override;
  // Removes the file of an export that ended without its data's end (the engine gave up).
  void discardTempFile() { closeTempFile(false); }
  // Whether the last created name existed already.
  bool tempFileNameTaken() const { return tempFileNameTaken_; }

 private:
  void closeTempFile(bool keep);

  bool createRenderer();
  void postNavigateToHighlight(int kind, int32_t id);
  void failAttachment();
  // Closes the file being written and removes it.
  void discardAttachment();
  void refreshPortfolioNames(bool folders);
  zqdoc::PageDecoration layoutParameters(double gap) const;
  // The renderer's content size in points (the page's in single-page mode with a page given).
  void contentSize(zqdoc::Renderer* renderer, int32_t mode, QorPageNum page, double* width, double* height);
  void pageSize(zqdoc::Renderer* renderer, QorPageNum page, double* width, double* height);
  void clampViewMatrix();
  void reportViewMatrix();
  bool paintWithRenderer(zqdoc::Renderer* renderer, zqdoc::Surface* surface, QorRect rect, double zoom,
                         QorPoint origin, int32_t viewWidth, int32_t viewHeight, PDFViewMode mode, QorPageNum page,
                         int flags, bool* painted);

  std::string portfolioFolder_ = "/";
  std::vector<std::string> portfolioFiles_;
  std::vector<std::string> portfolioFolders_;
  std::string attachmentFileName_;
  std::string attachmentPath_;
  int attachmentFd_ = -1;
  int32_t currentHighlightId_ = -1;
  zqdoc::Document* engineDocument_ = nullptr;
  zqdoc::Renderer* renderer_ = nullptr;
  zqdoc::Renderer* thumbnailRenderer_ = nullptr;
  QorDocument* document_;
  float resolution_;
  int32_t screenWidth_;
  int32_t screenHeight_;
  bool loaded_ = false;
  zq::String url_;
  double scale_ = 1.0;
  int32_t fitMode_ = kFitCustom;
  PDFViewMode viewMode_;
  int32_t fitPreference_;
  double maximumZoom_ = 3.0;
  bool busy_ = false;
  // The last pointer record the renderer reported (its text pointer is not kept valid).
  zqdoc::PointerState lastPointer_;
  int32_t reportedErrorCount_ = 0;
  double pageGap_ = 0;
  int32_t passwordAttempts_ = 0;
  bool paintInterrupted_ = false;
  std::vector<double> widths_;
  std::vector<double> heights_;
  bool uniformSize_ = true;
  std::vector<QorPageGeometry> geometry_;
  bool uniformGeometry_ = true;
  std::vector<ReportedError> errors_;
  std::atomic<bool> unsupportedFeatureReported_{false};
  int tempFile_ = -1;
  std::string tempFilePath_;
  bool tempFileNameTaken_ = false;
};

}  // namespace talvoreader
