#include "talvoreader/QorDocument.h"
#include "talvoreader/QorExtractionFolder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorPortfolioViewManager.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"
#include "vellodoc/DocumentInterface.h"
#include "vellodoc/RendererInterface.h"

namespace talvoreader {

namespace {

// The document-state table: chunks of entries that never move once made, so that any thread
// reads an entry without a lock while the thread making a document appends one.
constexpr size_t kChunkEntries = 1024;
constexpr size_t kChunkCount = 4096;

struct StateTable {
  std::mutex grow;  // taken only by appends
  std::atomic<size_t> size{0};
  std::array<std::atomic<std::atomic<DocumentState>*>, kChunkCount> chunks{};
};

StateTable& table() {
  static StateTable* t = new StateTable;  // lives as long as the process: readers may outlive statics
  return *t;
}

std::atomic<DocumentState>* entry(QorDocument::DocID id) {
  StateTable& t = table();
  if (id >= t.size.load(std::memory_order_acquire)) return nullptr;
  return &t.chunks[id / kChunkEntries].load(std::memory_order_acquire)[id % kChunkEntries];
}

QorDocument::DocID appendEntry() {
  StateTable& t = table();
  std::lock_guard<std::mutex> g(t.grow);
  const size_t id = t.size.load(std::memory_order_relaxed);
  if (id >= kChunkEntries * kChunkCount) MIRA_CONSISTENCY_FAILURE();
  std::atomic<std::atomic<DocumentState>*>& chunk = t.chunks[id / kChunkEntries];
  if (!chunk.load(std::memory_order_relaxed)) {
    auto* made = new std::atomic<DocumentState>[kChunkEntries];
    for (size_t i = 0; i < kChunkEntries; ++i) made[i].store(kDocumentStateClosed, std::memory_order_relaxed);
    chunk.store(made, std::memory_order_release);
  }
  chunk.load(std::memory_order_relaxed)[id % kChunkEntries].store(kDocumentStateActive, std::memory_order_release);
  t.size.store(id + 1, std::memory_order_release);
  return static_cast<QorDocument::DocID>(id);
}

// Engine operations and notifications belong to the document thread.
#define QOR_REFUSE_ON_UI_THREAD() \
  if (QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE()

// --- Runnables posted to the UI thread ---

// A view manager named when the work was posted may have gone before the UI thread runs it (the
// document view closed meanwhile): the work is for it only while the document still names it.
// Managers are made and destroyed on the UI thread, where this check runs.
bool stillShownBy(QorDocument* document, QorDocViewManager* vm) {
  return document && vm && document->getDocViewManager() == vm;
}

class QorDocumentLoadedRunnable final : public QorRunnable {
 public:
  QorDocumentLoadedRunnable(QorDocLoaderManager* loader, QorDocument* document, int32_t kind)
      : QorRunnable(document), loader_(loader), kind_(kind) {}
  void operator()() override {
    if (!loader_) return;
    if (kind_ == kDocumentKindStandard) loader_->standardDocLoaded(document_);
    if (kind_ == kDocumentKindPortfolio) loader_->portfolioLoaded(document_);
  }

 private:
  QorDocLoaderManager* loader_;
  int32_t kind_;
};

class QorPageChangedRunnable final : public QorRunnable {
 public:
  QorPageChangedRunnable(QorDocument* document, QorDocViewManager* vm, int32_t page)
      : QorRunnable(document), vm_(vm), page_(page) {}
  void operator()() override {
    if (stillShownBy(document_, vm_)) vm_->goToPage(page_, false);
  }

 private:
  QorDocViewManager* vm_;
  int32_t page_;
};

class QorAdjustZoomAndScrollRunnable final : public QorRunnable {
 public:
  QorAdjustZoomAndScrollRunnable(QorDocument* document, QorDocViewManager* vm, double zoom, int32_t x, int32_t y)
      : QorRunnable(document), vm_(vm), zoom_(zoom), x_(x), y_(y) {}
  void operator()() override {
    if (stillShownBy(document_, vm_)) vm_->setZoomAndScrollOffset(zoom_, x_, y_);
  }

 private:
  QorDocViewManager* vm_;
  double zoom_;
  int32_t x_, y_;
};

class QorRequestRepaintRunnable final : public QorRunnable {
 public:
  QorRequestRepaintRunnable(QorDocument* document, QorDocViewManager* vm, const QorDocRect& rect)
      : QorRunnable(document), vm_(vm), rect_(rect) {}
  void operator()() override {
    if (stillShownBy(document_, vm_)) vm_->repaintRect(rect_);
  }

 private:
  QorDocViewManager* vm_;
  QorDocRect rect_;
};

class QorUpdateTextHighlightViewRunnable final : public QorRunnable {
 public:
  QorUpdateTextHighlightViewRunnable(QorDocument* document, QorDocViewManager* vm, int32_t page,
                                     std::vector<QorDocRect> rects, uint32_t colour)
      : QorRunnable(document), vm_(vm), page_(page), rects_(std::move(rects)), colour_(colour) {}
  void operator()() override {
    if (stillShownBy(document_, vm_)) vm_->updateTextHighlightView(page_, rects_, colour_);
  }

 private:
  QorDocViewManager* vm_;
  int32_t page_;
  std::vector<QorDocRect> rects_;
  uint32_t colour_;
};

// Delivers one password request. A request that never reaches the loader (its document closed
// meanwhile) is answered as cancelled, so the document thread never waits for ever.
class QorGetDocumentPasswordRunnable final : public QorRunnable {
 public:
  QorGetDocumentPasswordRunnable(QorDocument* document, QorDocLoaderManager* loader,
                                 QorStandardSecurityCallback* callback)
      : QorRunnable(document), loader_(loader), callback_(callback) {}
  ~QorGetDocumentPasswordRunnable() override {
    if (!delivered_) QorStandardSecurityCallback::answer(callback_, nullptr);
  }
  void operator()() override {
    delivered_ = true;
    // A request cancelled meanwhile (the application ending) is not shown.
    if (QorStandardSecurityCallback::isWaiting(callback_)) loader_->requestDocumentPassword(callback_);
  }

 private:
  QorDocLoaderManager* loader_;
  QorStandardSecurityCallback* callback_;
  bool delivered_ = false;
};

class QorHandleFatalErrorRunnable final : public QorRunnable {
 public:
  QorHandleFatalErrorRunnable(QorDocument* document, QorDocLoaderManager* loader)
      : QorRunnable(document), loader_(loader) {}
  void operator()() override {
    if (loader_) loader_->documentLoadFailed(document_);
  }

 private:
  QorDocLoaderManager* loader_;
};

// The portfolio notifications: each calls its view manager's forwarding operation.
class QorPortfolioRunnable final : public QorRunnable {
 public:
  QorPortfolioRunnable(QorDocument* document, QorPortfolioViewManager* pvm,
                       std::function<void(QorPortfolioViewManager&)> call)
      : QorRunnable(document), pvm_(pvm), call_(std::move(call)) {}
  void operator()() override {
    if (document_ && document_->getPortfolioViewManager() == pvm_) call_(*pvm_);
  }

 private:
  QorPortfolioViewManager* pvm_;
  std::function<void(QorPortfolioViewManager&)> call_;
};

// The list of a portfolio folder's entries, carried as the runnable's own copy: the document
// thread may refresh the renderer client's lists while the UI reads this one.
class QorUpdatePortfolioUIListRunnable final : public QorRunnable {
 public:
  QorUpdatePortfolioUIListRunnable(QorDocument* document, QorPortfolioViewManager* pvm,
                                   std::vector<std::string> names, bool folders)
      : QorRunnable(document), pvm_(pvm), names_(std::move(names)), folders_(folders) {}
  void operator()() override {
    if (document_ && document_->getPortfolioViewManager() == pvm_) pvm_->listEntries(names_, folders_);
  }

 private:
  QorPortfolioViewManager* pvm_;
  std::vector<std::string> names_;
  bool folders_;
};

void postPortfolio(QorDocument* d, std::function<void(QorPortfolioViewManager&)> call) {
  if (QorPortfolioViewManager* pvm = d->getPortfolioViewManager())
    QorThreadManager::postToUIThread(new QorPortfolioRunnable(d, pvm, std::move(call)));
}

// Rounds half away from zero into 32 bits (saturating; not-a-number gives 0).
int32_t roundToInt32(double v) {
  if (!(v == v)) return 0;
  const double r = std::round(v);
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

}  // namespace

namespace {
// The requests document threads wait on, and the lock their answers take. Never destroyed: a prompt
// left in a static may answer while the process ends.
struct WaitingRequests {
  std::mutex lock;
  std::vector<QorStandardSecurityCallback*> list;
};
WaitingRequests& Waiting() {
  static WaitingRequests* waiting = new WaitingRequests;
  return *waiting;
}
}  // namespace

bool QorStandardSecurityCallback::answer(QorStandardSecurityCallback* request, const std::string* password) {
  {
    WaitingRequests& w = Waiting();
  std::lock_guard<std::mutex> g(w.lock);
    auto it = std::find(w.list.begin(), w.list.end(), request);
    if (!request || it == w.list.end()) return false;
    w.list.erase(it);
    if (password) {
      request->setPassword(*password);
      request->cancelled = false;
    } else {
      request->cancelled = true;
    }
  }
  QorThreadManager::notifyBackgroundThread();
  return true;
}

bool QorStandardSecurityCallback::isWaiting(const QorStandardSecurityCallback* request) {
  WaitingRequests& w = Waiting();
  std::lock_guard<std::mutex> g(w.lock);
  return request && std::find(w.list.begin(), w.list.end(), request) != w.list.end();
}

void QorStandardSecurityCallback::cancelWaitingRequests() {
  std::vector<QorStandardSecurityCallback*> cancelled;
  {
    WaitingRequests& w = Waiting();
  std::lock_guard<std::mutex> g(w.lock);
    cancelled.swap(w.list);
    for (QorStandardSecurityCallback* request : cancelled) request->cancelled = true;
  }
  if (!cancelled.empty() && QorThreadManager::exists()) QorThreadManager::notifyBackgroundThread();
}

void QorStandardSecurityCallback::beginWaiting() {
  WaitingRequests& w = Waiting();
  std::lock_guard<std::mutex> g(w.lock);
  w.list.push_back(this);
}

void QorStandardSecurityCallback::endWaiting() {
  WaitingRequests& w = Waiting();
  std::lock_guard<std::mutex> g(w.lock);
  w.list.erase(std::remove(w.list.begin(), w.list.end(), this), w.list.end());
}

void QorStandardSecurityCallback::setPassword(const std::string& password) {
  wipePassword();
  password_ = password;
}

void QorStandardSecurityCallback::wipePassword() {
  password_.resize(password_.capacity());
  volatile char* p = password_.data();
  for (size_t i = 0; i < password_.size(); ++i) p[i] = 0;
  password_.clear();
}

QorDocument::QorDocument(std::string path, QorDocLoaderManager* loader)
    : docID_(appendEntry()), path_(std::move(path)), loader_(loader) {}

QorDocument::~QorDocument() {
  QorDocViewManager::documentDestroyed(this);
  setDocumentState(docID_, kDocumentStateClosed);
  if (QorApp* app = QorApp::GetIfRegistered()) app->removePermissionInfo(this);
  rendererClient_.reset();
  extraction::removeDocumentFolder(docID_);
}

std::string QorDocument::getExtractionFolder() const { return extraction::documentFolder(docID_, true); }

QorRendererClient& QorDocument::client(const char* function, unsigned long line) {
  if (QorThreadManager::isUIThread() || !rendererClient_) mira::platform::consistencyFailure(__FILE__, function, line);
  return *rendererClient_;
}

int QorDocument::getEnginePermission(int object, int operation) {
  return engineDocument_ ? engineDocument_->getPermission(object, operation, 0) : 0;
}

void QorDocument::open() {
  QOR_REFUSE_ON_UI_THREAD();
  QorApp& app = QorApp::Get();
  const QorIntegralSize screen = app.getScreenSize();
  rendererClient_ = std::make_unique<QorRendererClient>(this, screen.width, screen.height,
                                                        static_cast<float>(app.getScreenDPI()), kViewModeContinuous,
                                                        kFitPage);
  rendererClient_->setDocumentURL(utils::pathToFileURL(zq::String(path_.data(), path_.size())));
  if (!rendererClient_->isLoaded()) {
    loadState_.store(kLoadStateFailed, std::memory_order_release);
    return;
  }
  engineDocument_ = rendererClient_->getDocument();
  int32_t kind = kDocumentKindStandard;
  if (engineDocument_) {
    if (engineDocument_->isPortfolio()) {
      kind = kDocumentKindPortfolio;
      portfolio_.store(true, std::memory_order_release);
    }
    bool dynamic = false;
    xfa_.store(engineDocument_->isXFAForm(&dynamic), std::memory_order_release);
    dynamicXfa_.store(dynamic, std::memory_order_release);
    acroForm_.store(engineDocument_->hasAcroFormFields(), std::memory_order_release);
    formhaven_.store(engineDocument_->isFormhavenForm(), std::memory_order_release);
    needAppearances_.store(engineDocument_->needAppearances(), std::memory_order_release);
  }
  kind_.store(kind, std::memory_order_release);
  loadState_.store(kLoadStateLoaded, std::memory_order_release);
  app.IntializePermissionInfo(this);
  QorThreadManager::postToUIThread(new QorDocumentLoadedRunnable(loader_, this, kind));
}

bool QorDocument::doSave() {
  QOR_REFUSE_ON_UI_THREAD();
  if (getLoadState() != kLoadStateLoaded || !engineDocument_) return false;
  if (::access(path_.c_str(), W_OK) != 0) return false;
  return engineDocument_->updatePDF();
}

void QorDocument::swapFilePath(const std::string& path) {
  QorRendererClient& c = client(__func__, __LINE__);
  path_ = path;
  c.swapFilePath(utils::pathToFileURL(zq::String(path_.data(), path_.size())));
}

zqdoc::Document* QorDocument::GetDocument() { return client(__func__, __LINE__).getDocument(); }
zqdoc::Renderer* QorDocument::GetRenderer() { return client(__func__, __LINE__).getRenderer(); }
QorPageNum QorDocument::GetNumPages() { return client(__func__, __LINE__).getNumPages(); }

void QorDocument::getPagesGeometry(const double** widths, const double** heights, bool& uniformSize,
                                   const QorPageGeometry** geometry, bool& uniformGeometry) {
  client(__func__, __LINE__).getPagesGeometry(widths, heights, uniformSize, geometry, uniformGeometry);
}

void QorDocument::SetScreenSize(QorSize size) { client(__func__, __LINE__).setScreenSize(size.width, size.height); }
void QorDocument::SetViewMode(PDFViewMode mode) { client(__func__, __LINE__).setViewMode(mode); }
void QorDocument::setInitialPageGap(double gap) { client(__func__, __LINE__).setInitialPageGap(gap); }

void QorDocument::syncDocNavigationMatrixWithViewState(const zqdoc::Matrix& matrix, QorPageNum page) {
  client(__func__, __LINE__).syncDocNavigationMatrixWithViewState(matrix, page);
}

bool QorDocument::paintRect(zqdoc::Surface* surface, QorRect rect, double zoom, QorPoint origin, QorPageNum page) {
  return client(__func__, __LINE__).paintRect(surface, rect, zoom, origin, page);
}

bool QorDocument::paintRectForOverlayContent(zqdoc::Surface* surface, QorRect rect, double zoom, QorPoint origin,
                                             QorPageNum page, bool& painted) {
  return client(__func__, __LINE__).paintRectForOverlayContent(surface, rect, zoom, origin, page, painted);
}

bool QorDocument::hasOverlayContent(QorRect rect, double zoom, QorPoint origin, QorPageNum page) {
  return client(__func__, __LINE__).hasOverlayContent(rect, zoom, origin, page);
}

bool QorDocument::paintRectForThumbnail(zqdoc::Surface* surface, QorSize size, QorPageNum page) {
  return client(__func__, __LINE__).paintRectForThumbnail(surface, size.width, size.height, page);
}

bool QorDocument::flattenPDFInPlace(unsigned long flags) {
  QorRendererClient& c = client(__func__, __LINE__);
  if (getLoadState() != kLoadStateLoaded || !c.getDocument()) return false;
  return c.getDocument()->flattenPDFInPlace(flags);
}

bool QorDocument::createFlattenedCopy(const std::string& path, unsigned long flags) {
  QorRendererClient& c = client(__func__, __LINE__);
  if (getLoadState() != kLoadStateLoaded || !c.getDocument()) return false;
  return c.getDocument()->createFlattenedCopy(path.c_str(), flags);
}

bool QorDocument::IsOperationPermittedBySecurity(int object, int operation) {
  zqdoc::Document* d = client(__func__, __LINE__).getDocument();
  return d && d->getPermission(object, operation, 1) == zqdoc::kPermissionGranted;
}

int32_t QorDocument::getSecurityHandlerType() {
  zqdoc::Document* d = client(__func__, __LINE__).getDocument();
  return d ? d->getSecurityHandlerType() : zqsec::kNoSecurityHandler;
}

void QorDocument::startSendingPortfolioFileData(const std::string& fileName) {
  QOR_REFUSE_ON_UI_THREAD();
  postPortfolio(this, [fileName](QorPortfolioViewManager& m) { m.sendFileData(fileName); });
}

void QorDocument::finishSendingPortfolioFileData() {
  QOR_REFUSE_ON_UI_THREAD();
  postPortfolio(this, [](QorPortfolioViewManager& m) { m.finishSendingFileData(); });
}

void QorDocument::cleanUpPortfolioCache() {
  QOR_REFUSE_ON_UI_THREAD();
  postPortfolio(this, [](QorPortfolioViewManager& m) { m.cleanUpCache(); });
}

void QorDocument::portfolioGetEntriesInDirectory(const std::vector<std::string>& files,
                                                 const std::vector<std::string>& folders) {
  QOR_REFUSE_ON_UI_THREAD();
  QorPortfolioViewManager* pvm = getPortfolioViewManager();
  if (!pvm) return;
  QorThreadManager::postToUIThread(new QorUpdatePortfolioUIListRunnable(this, pvm, files, false));
  QorThreadManager::postToUIThread(new QorUpdatePortfolioUIListRunnable(this, pvm, folders, true));
}

void QorDocument::portfolioDefaultAttachmentEntryFound(const std::string& path) {
  QOR_REFUSE_ON_UI_THREAD();
  postPortfolio(this, [path](QorPortfolioViewManager& m) { m.onDefaultAttachmentFound(path); });
}

void QorDocument::portfolioChangeDirectory(const zq::String& folder) {
  QorRendererClient& c = client(__func__, __LINE__);
  if (!c.portfolioChangeDirectory(folder, true)) return;
  postPortfolio(this, [](QorPortfolioViewManager& m) { m.onDirectoryChange(); });
}

void QorDocument::portfolioGetEntriesInDirectory() {
  QorRendererClient& c = client(__func__, __LINE__);
  if (c.portfolioFileNames().empty()) c.refreshPortfolioFileNames();
  if (c.portfolioFolderNames().empty()) c.refreshPortfolioFolderNames();
  portfolioGetEntriesInDirectory(c.portfolioFileNames(), c.portfolioFolderNames());
}

void QorDocument::portfolioOpenFile(const zq::String& entry) {
  QorRendererClient& c = client(__func__, __LINE__);
  zqdoc::Document* engine = c.getDocument();
  if (!engine || entry.isNull()) return;
  const std::string name(entry.view());
  engine->extractPortfolioFile(c.currentPortfolioFolder().c_str(), name.c_str());
}

void QorDocument::getDefaultAttachmentEntryIfExists() {
  QorRendererClient& c = client(__func__, __LINE__);
  // The default entry is looked up from the root; the client may then move into its folder.
  if (!c.getDocument() || c.currentPortfolioFolder() != "/") return;
  const zq::String entry = c.getDefaultAttachmentPath();
  if (entry.isNull()) return;
  portfolioDefaultAttachmentEntryFound(std::string(entry.view()));
}

zq::String QorDocument::getDocumentPassword() {
  QOR_REFUSE_ON_UI_THREAD();
  auto callback = std::make_unique<QorStandardSecurityCallback>();
  if (loader_) {
    callback->beginWaiting();
    QorThreadManager::postToUIThread(new QorGetDocumentPasswordRunnable(this, loader_, callback.get()));
    QorThreadManager::waitBackgroundThread();
    callback->endWaiting();
  } else {
    callback->cancelled = true;
  }
  if (callback->cancelled) {
    QorThreadManager::postToUIThread(new QorHandleFatalErrorRunnable(this, loader_));
    return zq::String();
  }
  const std::string& given = callback->password();
  zq::String result(given.data(), given.size());
  callback->wipePassword();
  return result;
}

void QorDocument::pageChanged(int32_t page) {
  QOR_REFUSE_ON_UI_THREAD();
  if (QorDocViewManager* vm = getDocViewManager())
    QorThreadManager::postToUIThread(new QorPageChangedRunnable(this, vm, page));
}

void QorDocument::requestRepaint(const QorDocRect& rect) {
  QOR_REFUSE_ON_UI_THREAD();
  if (QorDocViewManager* vm = getDocViewManager())
    QorThreadManager::postToUIThread(new QorRequestRepaintRunnable(this, vm, rect));
}

void QorDocument::updateTextHighlightView(int32_t page, std::vector<QorDocRect> rects, uint32_t colour) {
  QOR_REFUSE_ON_UI_THREAD();
  if (QorDocViewManager* vm = getDocViewManager())
    QorThreadManager::postToUIThread(
        new QorUpdateTextHighlightViewRunnable(this, vm, page, std::move(rects), colour));
}

void QorDocument::adjustZoomAndScroll(const zqdoc::Matrix& matrix, double scale, bool /*flag*/) {
  QOR_REFUSE_ON_UI_THREAD();
  const int32_t x = roundToInt32(-(matrix.e * scale));
  const int32_t y = roundToInt32(-(matrix.f * scale));
  if (QorDocViewManager* vm = getDocViewManager())
    QorThreadManager::postToUIThread(new QorAdjustZoomAndScrollRunnable(this, vm, matrix.a, x, y));
}

bool QorDocument::isXfa(bool* dynamic) const {
  if (dynamic) *dynamic = dynamicXfa_.load(std::memory_order_acquire);
  return xfa_.load(std::memory_order_acquire);
}

void QorDocument::deleteNeedAppearancesKey() {
  QorThreadManager::postFunctionToBackgroundThread(this, [this] {
    if (zqdoc::Document* d = engineDocument_) d->deleteNeedAppearancesKey();
  });
}

bool QorDocument::wantsIntermediateFeedback() {
  QorDocViewManager* vm = getDocViewManager();
  return vm && vm->wantsIntermediateFeedback();
}

void QorDocument::doIntermediateBlit(zqdoc::Surface* surface) {
  if (QorDocViewManager* vm = getDocViewManager()) vm->doIntermediateBlit(surface);
}

bool QorDocument::isModified() {
  if (!engineDocument_) return false;
  QorEngineScope scope;
  return engineDocument_->isModified();
}

size_t QorDocument::documentStateTableSize() { return table().size.load(std::memory_order_acquire); }

DocumentState QorDocument::getDocumentState(DocID id) {
  const std::atomic<DocumentState>* e = entry(id);
  return e ? e->load(std::memory_order_acquire) : kDocumentStateClosed;
}

void QorDocument::setDocumentState(DocID id, DocumentState state) {
  if (std::atomic<DocumentState>* e = entry(id)) e->store(state, std::memory_order_release);
}

bool QorDocument::isDocumentOpen(DocID id) { return getDocumentState(id) != kDocumentStateClosed; }

}  // namespace talvoreader
