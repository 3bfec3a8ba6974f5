// The open document: its DocID in the process-wide document-state table, its file path, the
// renderer client that owns the engine document and renderer, the facts read when it opened, the
// flags the threads use to stop work early, its engine operations (document thread only) and the
// notifications it posts to the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "talvoreader/QorGeometry.h"
#include "zq/Handles.h"

namespace zqdoc {
class Document;
class Renderer;
class Surface;
struct Matrix;
}  // namespace zqdoc

namespace talvoreader {

class QorDocViewManager;
class QorDocLoaderManager;
class QorPortfolioViewManager;
class QorRendererClient;

// 1 active, 2 inactive, 3 closed.
using DocumentState = int32_t;
inline constexpr DocumentState kDocumentStateActive = 1;
inline constexpr DocumentState kDocumentStateInactive = 2;
inline constexpr DocumentState kDocumentStateClosed = 3;

// Load states.
inline constexpr int32_t kLoadStateNotLoaded = 1;
inline constexpr int32_t kLoadStateLoaded = 2;
inline constexpr int32_t kLoadStateFailed = 3;

// Document kinds.
inline constexpr int32_t kDocumentKindStandard = 1;
inline constexpr int32_t kDocumentKindPortfolio = 2;

class QorDocument {
 public:
  using DocID = uint32_t;

  // Appends an entry (1, active) to the document-state table and takes its index as DocID.
  explicit QorDocument(std::string path, QorDocLoaderManager* loader = nullptr);
  // Marks the document closed in the table, removes its permission entry and deletes the renderer
  // client with the engine objects.
  virtual ~QorDocument();
  QorDocument(const QorDocument&) = delete;
  QorDocument& operator=(const QorDocument&) = delete;

  DocID getDocID() const { return docID_; }
  const std::string& getFilePath() const { return path_; }
  QorDocLoaderManager* getLoaderManager() const { return loader_; }

  DocumentState getState() const { return getDocumentState(docID_); }
  void setState(DocumentState state) { setDocumentState(docID_, state); }

  // The engine document (not owned here); null until opened.
  zqdoc::Document* getEngineDocument() const { return engineDocument_; }
  void setEngineDocument(zqdoc::Document* document) { engineDocument_ = document; }

  // The engine document's answer to a permission question (mode 0: its permission handler and
  // security handler); 0 without an engine document. Document thread only.
  virtual int getEnginePermission(int object, int operation);

  // The document-view manager (not owned); null while the document has none.
  QorDocViewManager* getDocViewManager() const { return viewManager_.load(std::memory_order_acquire); }
  void setDocViewManager(QorDocViewManager* manager) { viewManager_.store(manager, std::memory_order_release); }
  QorPortfolioViewManager* getPortfolioViewManager() const {
    return portfolioViewManager_.load(std::memory_order_acquire);
  }
  void setPortfolioViewManager(QorPortfolioViewManager* manager) {
    portfolioViewManager_.store(manager, std::memory_order_release);
  }

  // Set when posted work interrupts a pre-cache paint in progress; read by the paint's poll.
  bool preCacheInterrupt() const { return preCacheInterrupt_.load(std::memory_order_acquire); }
  void setPreCacheInterrupt(bool on) { preCacheInterrupt_.store(on, std::memory_order_release); }
  // Raised while the application pauses or the document closes: paints in progress stop.
  bool stopPainting() const { return stopPainting_.load(std::memory_order_acquire); }
  void setStopPainting(bool on) { stopPainting_.store(on, std::memory_order_release); }

  // --- Engine operations: document thread only (the consistency stop elsewhere); those that reach
  // the renderer client also stop when it does not exist yet. ---

  // Makes the renderer client, opens the file through it and posts the outcome to the loader.
  void open();
  // Saves in place; false unless loaded or when the file is not writable.
  bool doSave();
  // Moves the engine document to another file.
  void swapFilePath(const std::string& path);
  QorRendererClient* getRendererClient() const { return rendererClient_.get(); }
  zqdoc::Document* GetDocument();
  zqdoc::Renderer* GetRenderer();
  QorPageNum GetNumPages();
  void getPagesGeometry(const double** widths, const double** heights, bool& uniformSize,
                        const QorPageGeometry** geometry, bool& uniformGeometry);
  void SetScreenSize(QorSize size);
  void SetViewMode(PDFViewMode mode);
  void setInitialPageGap(double gap);
  void syncDocNavigationMatrixWithViewState(const zqdoc::Matrix& matrix, QorPageNum page);
  bool paintRect(zqdoc::Surface* surface, QorRect rect, double zoom, QorPoint origin, QorPageNum page);
  bool paintRectForOverlayContent(zqdoc::Surface* surface, QorRect rect, double zoom, QorPoint origin,
                                  QorPageNum page, bool& painted);
  bool hasOverlayContent(QorRect rect, double zoom, QorPoint origin, QorPageNum page);
  bool paintRectForThumbnail(zqdoc::Surface* surface, QorSize size, QorPageNum page);
  bool flattenPDFInPlace(unsigned long flags);
  bool createFlattenedCopy(const std::string& path, unsigned long flags);
  bool IsOperationPermittedBySecurity(int object, int operation);
  int32_t getSecurityHandlerType();
  // Portfolio notifications the renderer client raises while the engine extracts a file.
  void startSendingPortfolioFileData(const std::string& fileName);
  void finishSendingPortfolioFileData();
  void cleanUpPortfolioCache();
  // Posts the entries of the current portfolio folder: files first, then folders. The list
  // runnable carries its own copy of the names.
  void portfolioGetEntriesInDirectory(const std::vector<std::string>& files, const std::vector<std::string>& folders);
  void portfolioDefaultAttachmentEntryFound(const std::string& path);
  // The portfolio browser's requests (through its view manager's runnables). A folder change that
  // the renderer client refuses posts nothing; on success the lists are refilled and the browser
  // hears of the change.
  void portfolioChangeDirectory(const zq::String& folder);
  // Fills the renderer client's lists of the current folder when empty and posts them.
  void portfolioGetEntriesInDirectory();
  // Extracts the entry of the current folder into the download folder (nothing without an engine
  // document); the renderer client reports the name it wrote and the end of the data.
  void portfolioOpenFile(const zq::String& entry);
  // Posts the portfolio's default attachment entry when it has one.
  void getDefaultAttachmentEntryIfExists();
  // Asks the loader for the password and blocks the document thread until it answers. Cancelled:
  // the null string, and the loader hears of a failed open.
  zq::String getDocumentPassword();

  // --- Notifications: document thread only; each posts its runnable to the UI thread. ---
  void pageChanged(int32_t page);
  void requestRepaint(const QorDocRect& rect);
  // The current search hit's rectangles (page space) of a page and their colour (0xAARRGGBB).
  void updateTextHighlightView(int32_t page, std::vector<QorDocRect> rects, uint32_t colour);
  void adjustZoomAndScroll(const zqdoc::Matrix& matrix, double scale, bool flag);

  // --- Facts and flags: any thread. ---
  int32_t getLoadState() const { return loadState_.load(std::memory_order_acquire); }
  int32_t getDocumentKind() const { return kind_.load(std::memory_order_acquire); }
  bool isXfa(bool* dynamic) const;
  bool isFormhavenForm() const { return formhaven_.load(std::memory_order_acquire); }
  bool hasAcroFormFields() const { return acroForm_.load(std::memory_order_acquire); }
  bool isPortfolio() const { return portfolio_.load(std::memory_order_acquire); }
  bool getNeedAppearances() const { return needAppearances_.load(std::memory_order_acquire); }
  void setNeedAppearances(bool on) { needAppearances_.store(on, std::memory_order_release); }
  // Posts the engine's removal of the NeedAppearances key to the document thread.
  void deleteNeedAppearancesKey();
  // True for exactly one caller, whichever thread asks first.
  bool claimErrorDialog() { return !errorDialogShown_.exchange(true, std::memory_order_acq_rel); }
  bool wantsIntermediateFeedback();
  void doIntermediateBlit(zqdoc::Surface* surface);
  // The engine document's modified flag; false before open.
  bool isModified();
  // Per page: whether it uses form XObjects, and whether those carry resources of their own. Empty
  // until the page data is collected; reported as analytics events when the document closes.
  using FormXObjectRecord = std::map<int32_t, std::pair<bool, bool>>;
  FormXObjectRecord getFormXObjectRecord() const {
    std::lock_guard<std::mutex> g(formXObjectLock_);
    return formXObjects_;
  }
  void setFormXObjectRecord(FormXObjectRecord record) {
    std::lock_guard<std::mutex> g(formXObjectLock_);
    formXObjects_ = std::move(record);
  }
  // The folder the document client writes this document's extracted files into, ending with a
  // separator (made when missing; empty when it cannot be made). Removed with everything in it
  // when the document goes.
  std::string getExtractionFolder() const;
  const std::string& getPortfolioDownloadFolder() const { return portfolioDownloadFolder_; }
  void setPortfolioDownloadFolder(std::string folder) { portfolioDownloadFolder_ = std::move(folder); }

  // The document-state table. Entries are never removed, so a DocID is never reused; entries
  // never move, so readers on any thread need no lock.
  static size_t documentStateTableSize();
  // The state of the entry; 3 (closed) for an index outside the table.
  static DocumentState getDocumentState(DocID id);
  static void setDocumentState(DocID id, DocumentState state);
  // True when the index is inside the table and its state is not 3.
  static bool isDocumentOpen(DocID id);

 private:
  // The renderer client, or the consistency stop on the UI thread or before open.
  QorRendererClient& client(const char* function, unsigned long line);

  zqdoc::Document* engineDocument_ = nullptr;
  DocID docID_;
  std::string path_;
  QorDocLoaderManager* loader_;
  std::atomic<int32_t> kind_{kDocumentKindStandard};
  std::string portfolioDownloadFolder_;
  std::atomic<QorDocViewManager*> viewManager_{nullptr};
  std::atomic<QorPortfolioViewManager*> portfolioViewManager_{nullptr};
  std::unique_ptr<QorRendererClient> rendererClient_;
  std::atomic<int32_t> loadState_{kLoadStateNotLoaded};
  std::atomic<bool> errorDialogShown_{false};
  std::atomic<bool> stopPainting_{false};
  std::atomic<bool> preCacheInterrupt_{false};
  std::atomic<bool> xfa_{false};
  std::atomic<bool> dynamicXfa_{false};
  std::atomic<bool> acroForm_{false};
  std::atomic<bool> formhaven_{false};
  std::atomic<bool> portfolio_{false};
  std::atomic<bool> needAppearances_{false};
  mutable std::mutex formXObjectLock_;
  FormXObjectRecord formXObjects_;
};

}  // namespace talvoreader
