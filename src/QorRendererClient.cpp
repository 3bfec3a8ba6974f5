/*
 * Connects one QorDocument to the engine: it creates the engine document, answers its callbacks
 * and turns them into calls on the reader's document. setDocumentURL gives the engine its source;
 * later state changes arrive in documentStateChanged, which creates the renderer, then measures
 * the pages, then marks the client loaded. Page sizes are kept scaled in arrays that
 * getPagesGeometry lends out. The busy_ flag silences navigation and layout notices while the
 * client itself moves the renderer. Exported data goes to one temporary file at a time, which
 * survives only if it is written to its end.
 */
#include "talvoreader/QorRendererClient.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorErrorMapping.h"
#include "talvoreader/QorExtractionFolder.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/PDFRenderer.h"
#include "zq/DataStream.h"
#include "zq/Devices.h"
#include "zq/DocumentProviders.h"
#include "zq/Partition.h"

namespace talvoreader {

namespace {

// Reader error codes raised here.
constexpr int32_t kErrorCantOpen = 8;
constexpr int32_t kErrorPasswordProtected = 9;

// The engine asks for the password at most this many times before the open is given up.
constexpr int32_t kPasswordRequests = 3;

// Overwrites the bytes of a string this code made and holds alone.
void wipe(zq::String& s) {
  if (s.isNull() || s.length() == 0) return;
  volatile uint8_t* p = const_cast<uint8_t*>(s.bytes());
  for (size_t i = 0; i < s.length(); ++i) p[i] = 0;
}

}  // namespace

// A failed creation does not throw. It is reported, engineDocument_ stays null, and the methods
// that use the engine document test for that.
QorRendererClient::QorRendererClient(QorDocument* document, int32_t screenWidth, int32_t screenHeight,
                                     float resolution, PDFViewMode viewMode, int32_t fitPreference)
    : document_(document),
      resolution_(resolution),
      screenWidth_(screenWidth),
      screenHeight_(screenHeight),
      viewMode_(viewMode),
      fitPreference_(fitPreference) {
  if (QorApp* app = QorApp::GetIfRegistered()) maximumZoom_ = app->isTablet() ? 4.5 : 3.0;
  engineDocument_ = zqdoc::createDocument(static_cast<zqdoc::DocumentClient*>(this), zq::String("application/pdf"));
  if (!engineDocument_) reportError(kErrorCantOpen, 0, zq::String(""));
}

// Unfinished files are closed and deleted first. The renderers are then released ahead of the
// engine document that created the main one.
QorRendererClient::~QorRendererClient() {
  discardAttachment();
  closeTempFile(false);
  if (renderer_) renderer_->release();
  if (thumbnailRenderer_) thumbnailRenderer_->release();
  if (engineDocument_) engineDocument_->release();
}

// Must be called off the UI thread; a call from it is treated as a consistency failure. The result
// is null until documentStateChanged has created the renderer, and the caller gets no reference of
// its own.
zqdoc::Renderer* QorRendererClient::getRenderer() {
  if (QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  return renderer_;
}

zqdoc::Document* QorRendererClient::getDocument() {
  if (QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  return engineDocument_;
}

// A new URL means a new document, so portfolio browsing starts again at "/" with empty lists.
// swapFilePath, in contrast, leaves the portfolio state as it is.
void QorRendererClient::setDocumentURL(const zq::String& url) {
  portfolioFiles_.clear();
  portfolioFolders_.clear();
  portfolioFolder_.assign(1, '/');
  url_ = url;
  if (engineDocument_) engineDocument_->setURL(url);
}

void QorRendererClient::swapFilePath(const zq::String& url) {
  url_ = url;
  if (engineDocument_) engineDocument_->swapURL(url);
}

// The engine counts pages in a double. The negated test also catches NaN, giving 0, and counts too
// large for int32_t are capped, since converting them would be undefined. Without an engine
// document the answer is 1.
int32_t QorRendererClient::getNumPages() {
  if (!engineDocument_) return 1;
  const double n = engineDocument_->getPageCount();
  if (!(n >= 0)) return 0;
  return n >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(n);
}

// Lends pointers into the client's own vectors, good only until the geometry is computed again.
// When a uniform flag is set, the matching array holds a single entry that stands for every page,
// so callers must check the flag before indexing by page. Any of the three pointer arguments may
// be null.
void QorRendererClient::getPagesGeometry(const double** widths, const double** heights, bool& uniformSize,
                                         const QorPageGeometry** geometry, bool& uniformGeometry) const {
  if (widths) *widths = widths_.empty() ? nullptr : widths_.data();
  if (heights) *heights = heights_.empty() ? nullptr : heights_.data();
  if (geometry) *geometry = geometry_.empty() ? nullptr : geometry_.data();
  uniformSize = uniformSize_;
  uniformGeometry = uniformGeometry_;
}

// The result is built in a separate buffer and assigned last, so out may be the same string as a
// or b. The extra byte keeps a terminating NUL and makes data() non-null even for two empty
// inputs; it is not counted in the length.
void QorRendererClient::concatValues(zq::String& out, const zq::String& a, const zq::String& b) {
  const std::string_view first = a.view(), second = b.view();
  std::vector<char> joined(first.size() + second.size() + 1, '\0');
  std::copy(first.begin(), first.end(), joined.begin());
  std::copy(second.begin(), second.end(), joined.begin() + static_cast<ptrdiff_t>(first.size()));
  out = zq::String(joined.data(), joined.size() - 1);
}

// --- Loading and geometry ---

bool QorRendererClient::createRenderer() {
  renderer_ = engineDocument_ ? engineDocument_->createRenderer(static_cast<zqdoc::RendererClient*>(this)) : nullptr;
  if (!renderer_) {
    reportError(kErrorCantOpen, 0, zq::String(""));
    return false;
  }
  bool fixedScale = false;
  renderer_->getNaturalSize(nullptr, nullptr, &fixedScale);
  // Converts page units of 1/72 inch to pixels: at a resolution of 144 the scale is 2.0, and a
  // screen 1080 pixels wide is passed on as 540 units. A renderer with a fixed natural scale keeps
  // 1.0.
  scale_ = fixedScale ? 1.0 : resolution_ / 72.0;
  // A zero, negative, NaN or infinite scale would spoil the divisions below and each page size
  // later multiplied by it.
  if (!(scale_ > 0) || !std::isfinite(scale_)) scale_ = 1.0;
  renderer_->setScreenSize(static_cast<float>(screenWidth_ / scale_), static_cast<float>(screenHeight_ / scale_));
  renderer_->setEnvironmentMatrix(zqdoc::Matrix{scale_, 0, 0, scale_, 0, 0});
  renderer_->setPageDecoration(layoutParameters(4.0));
  return true;
}

zqdoc::PageDecoration QorRendererClient::layoutParameters(double gap) const {
  zqdoc::PageDecoration d;
  d.pageGap = gap;
  d.borderWidth = d.shadowWidth = d.shadowOffset = 0.0;
  d.firstColor = 0x00FFFFFF;
  d.shadowColor = d.borderColorTopLeft = d.borderColorBottomRight = 0;
  return d;
}

// Fallback of one page size for the whole document. Widths and heights are scaled but the geometry
// box is not: at scale 2 the size is 1224 by 1584 while the box stays 612 by 792.
void QorRendererClient::setStandardPageGeometry() {
  widths_.assign(1, 612.0 * scale_);
  heights_.assign(1, 792.0 * scale_);
  geometry_.assign(1, QorPageGeometry{0, 0, 612, 792, 0});
  uniformSize_ = uniformGeometry_ = true;
}

// Needs renderer_ and scale_, so createRenderer must have succeeded first. Results are gathered in
// local vectors and moved into the members at the end. A renderer that is not a PDFRenderer, a
// page count below 1 or a failed allocation gives the standard geometry instead.
void QorRendererClient::computePagesGeometry() {
  auto* pdf = dynamic_cast<vellodoc::PDFRenderer*>(renderer_);
  const int32_t n = getNumPages();
  if (!pdf || n < 1) return setStandardPageGeometry();
  std::vector<double> widths, heights, x0s, y0s, x1s, y1s;
  std::vector<int> rotations;
  std::vector<QorPageGeometry> geometry;
  try {
    const auto count = static_cast<size_t>(n);
    widths.resize(count);
    heights.resize(count);
    x0s.resize(count);
    y0s.resize(count);
    x1s.resize(count);
    y1s.resize(count);
    rotations.resize(count);
    geometry.resize(count);
  } catch (const std::bad_alloc&) {
    return setStandardPageGeometry();
  }
  uniformSize_ = uniformGeometry_ = true;
  // The page-data walk also records, for one page, whether the document draws through form
  // XObjects; the record is reported when the document closes.
  QorDocument::FormXObjectRecord forms;
  // The record is taken from the document, updated by the walk and put back, so what earlier walks
  // noted is carried along. Without a document, null tells the walk that there is no record to
  // fill.
  if (document_) forms = document_->getFormXObjectRecord();
  pdf->getAllPagesData(n, widths.data(), heights.data(), x0s.data(), y0s.data(), x1s.data(), y1s.data(),
                       rotations.data(), document_ ? &forms : nullptr);
  if (document_) document_->setFormXObjectRecord(std::move(forms));
  for (size_t i = 0; i < geometry.size(); ++i) {
    widths[i] *= scale_;
    heights[i] *= scale_;
    // The two corners may come in either order; min and max make the first one the lower in both
    // axes, so equal boxes also compare equal.
    geometry[i] = QorPageGeometry{std::min(x0s[i], x1s[i]), std::min(y0s[i], y1s[i]), std::max(x0s[i], x1s[i]),
                                  std::max(y0s[i], y1s[i]), rotations[i]};
    if (i == 0) continue;
    // Comparing neighbours is enough: if each page equals the one before it, all are equal. Widths
    // 612, 612, 595 clear the flag at the third page, and a single page stays uniform.
    if (widths[i] != widths[i - 1] || heights[i] != heights[i - 1]) uniformSize_ = false;
    if (!(geometry[i] == geometry[i - 1])) uniformGeometry_ = false;
  }
  if (uniformSize_) {
    // One entry now speaks for all pages, so a long document with equal pages does not hold an
    // array per page.
    widths.resize(1);
    heights.resize(1);
    widths.shrink_to_fit();
    heights.shrink_to_fit();
  }
  if (uniformGeometry_) {
    geometry.resize(1);
    geometry.shrink_to_fit();
  }
  widths_ = std::move(widths);
  heights_ = std::move(heights);
  geometry_ = std::move(geometry);
}

// --- Errors ---

void QorRendererClient::reportError(int32_t code, int32_t severity, const zq::String& detail) {
  // Kept here as well as sent on. The qualified call below reaches the namespace function; the
  // bare name would find this member again. A negative severity is sent on as 2, though the stored
  // entry keeps the original value.
  errors_.push_back(ReportedError{code, severity, std::string(detail.view())});
  talvoreader::reportError(code, severity < 0 ? 2u : static_cast<uint32_t>(severity), document_, detail);
}

void QorRendererClient::reportEngineError(const zq::String& text) {
  errors_.push_back(ReportedError{0, 0, std::string(text.view())});
  talvoreader::reportEngineError(text, document_);
}

// --- zqdoc::RendererClient ---

void QorRendererClient::requestRepaint(double x0, double y0, double x1, double y1, int flags) {
  document_->requestRepaint(QorDocRect{x0, y0, x1, y1, flags});
}

void QorRendererClient::highlightsChanged() {
  // The current search hit's rectangles, or none (which clears the overlays).
  zq::SelectionRangeBounds bounds;
  uint32_t colour = kSearchHighlightColor;
  // On failure the bounds may not be relied on, so they are reset and given the current page,
  // which leaves the rectangle list empty.
  if (!getCurrentHighlightBounds(&bounds, &colour)) {
    bounds = zq::SelectionRangeBounds{};
    bounds.page = renderer_ ? renderer_->getPageRange(nullptr, nullptr) : 0;
  }
  std::vector<QorDocRect> rects;
  rects.reserve(bounds.rects.size());
  for (const zq::RealRect& r : bounds.rects) rects.push_back(QorDocRect{r.x1, r.y1, r.x2, r.y2, 0});
  document_->updateTextHighlightView(bounds.page, std::move(rects), colour);
}

void QorRendererClient::navigateToURL(const zq::String& url, zq::String*) {
  if (url.isNull() || !engineDocument_ || !renderer_) return;
  const std::string_view link = url.view();
  const std::string_view own = url_.view();
  // Only links at least as long as the document's URL can begin with it.
  if (link.size() < own.size() || link.compare(0, own.size(), own) != 0) return;
  const std::string_view rest = link.substr(own.size());
  zqdoc::Location* location = engineDocument_->getLocationFromBookmark(zq::String(rest.data(), rest.size()));
  if (!location) return;
  renderer_->navigateToLocation(location);
  location->release();
}

void QorRendererClient::navigationChanged() {
  if (!renderer_ || busy_) return;
  document_->pageChanged(renderer_->getPageRange(nullptr, nullptr));
  // busy_ is read a second time because pageChanged has run in between.
  if (!busy_) reportViewMatrix();
}

void QorRendererClient::layoutChanged() {
  if (!renderer_ || busy_) return;
  reportViewMatrix();
}

int QorRendererClient::getProgressiveTileSize() {
  if (viewMode_ == kViewModeReflow) return 0;
  return document_->wantsIntermediateFeedback() ? 1 : 0;
}

void QorRendererClient::blitIntermediateSurface(zqdoc::Surface* surface) {
  if (viewMode_ != kViewModeReflow) document_->doIntermediateBlit(surface);
}

void QorRendererClient::reportGpuFallback(int, std::string_view reason, std::string_view) {
  if (QorDocViewManager* vm = document_->getDocViewManager())
    vm->addAnalyticsString("GPU Fallback (reason=" + std::string(reason) + ")");
}

// --- zqdoc::DocumentClient ---

zqio::Stream* QorRendererClient::openResourceStream(const zq::String& url, uint32_t capabilities) {
  if (url.isNull()) return nullptr;
  // substr shortens itself for URLs under five characters, so this is valid for any length. Data
  // URLs carry their content and need no partition; other URLs yield null when no partition claims
  // them.
  if (url.view().substr(0, 5) == "data:") return zqio::DataStream::createFromDataURL(url, nullptr);
  zqio::Partition* partition = zqdev::findPartitionForURL(url);
  return partition ? partition->readFile(url, nullptr, capabilities) : nullptr;
}

// The order of the tests sets the priority. A document told to stop painting ends the work at
// once; a tile that is still current is then finished even if its task was cancelled; only an
// outdated tile depends on the cancel state. In reflow mode the tile check does not apply, and a
// missing view manager counts as outdated.
bool QorRendererClient::shouldContinuePainting(zqdoc::Surface* surface) {
  bool wanted = true;
  if (viewMode_ != kViewModeReflow) {
    QorDocViewManager* vm = document_->getDocViewManager();
    wanted = vm && vm->isSurfaceTileCurrent(surface);
  }
  if (document_->stopPainting()) return false;
  if (wanted) return true;
  const RunnableType running = QorThreadManager::getCurrentBackgroundRunnableType();
  // Outside a runnable nothing can be cancelled.
  if (running < 0 || running >= kRunnableTypeCount) return true;
  if (!QorThreadManager::shouldCancelMessage(document_->getDocID(), running)) return true;
  // Cancelled tasks stop here, except that tile pre-caching goes on until the document asks for it
  // to be interrupted.
  return running == kRunnableTypePreCacheTiles && !document_->preCacheInterrupt();
}

bool QorRendererClient::shouldContinue(int kind) {
  switch (kind) {
    case 0:
      return false;
    case 2:
      return !QorThreadManager::shouldCancelMessage(document_->getDocID(), kRunnableTypeFindText);
    case 5:
      if (QorThreadManager::shouldCancelMessage(document_->getDocID(), kRunnableTypePortfolioOpenFile)) {
        // A cancelled extraction leaves no partial file behind.
        discardAttachment();
        document_->cleanUpPortfolioCache();
        return false;
      }
      return true;
    default:
      return true;
  }
}

void QorRendererClient::documentStateChanged(int state) {
  if (state == 0) return;
  if (state == zqdoc::kDocumentFailed) {
    reportError(kErrorCantOpen, 0, zq::String(""));
    return;
  }
  // Further state notices after a successful load change nothing. loaded_ is set last, so if
  // createRenderer fails, a later notice tries again.
  if (loaded_) return;
  if (!createRenderer()) return;
  computePagesGeometry();
  loaded_ = true;
}

void QorRendererClient::errorListChanged() {
  if (!engineDocument_) return;
  zq::ErrorList* list = engineDocument_->getErrorList();
  if (!list) return;
  const unsigned n = list->getCount();
  // Only a list that has grown is reported, and then by its newest entry: after 2 known errors, a
  // count of 3 sends item 2. The count is also stored when the list shrinks, so that later growth
  // is noticed.
  if (n > static_cast<unsigned>(reportedErrorCount_)) reportEngineError(list->getItem(n - 1));
  reportedErrorCount_ = n > static_cast<unsigned>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
  list->release();
}

void QorRendererClient::passwordNeeded() {
  // The counter is read before it is raised: attempts 0, 1 and 2 ask for a password, and the next
  // request reports the error without asking.
  const int32_t attempt = passwordAttempts_++;
  if (attempt >= kPasswordRequests) {
    reportError(kErrorPasswordProtected, 0, zq::String(""));
    return;
  }
  if (!engineDocument_) return;
  // A cancelled prompt answers the null string: the engine then gives up the open.
  zq::String password = document_->getDocumentPassword();
  engineDocument_->setDocumentPassword(password);
  wipe(password);
}

}  // namespace talvoreader

namespace talvoreader {

// --- Exported files ---

void QorRendererClient::createTempFile(const zq::String& name) {
  // An export still open at this point was never finished, so its file is deleted before the new
  // one is made.
  closeTempFile(false);
  tempFileNameTaken_ = false;
  if (!document_) return;
  const std::string folder = document_->getExtractionFolder();
  const std::string file(name.view());
  extraction::CreateResult result = extraction::CreateResult::kFailed;
  tempFile_ = extraction::createExclusiveFile(folder, file, &result);
  // Tells a name already in use from other failures, as tempFile_ is negative in both cases.
  tempFileNameTaken_ = result == extraction::CreateResult::kExists;
  if (tempFile_ >= 0) tempFilePath_ = (std::filesystem::path(folder) / file).string();
}

void QorRendererClient::appendToTempFile(const uint8_t* bytes, int count) {
  if (tempFile_ < 0) return;
  if (count <= 0 || !bytes) {
    // The end of the data: the file is complete.
    closeTempFile(count == 0);
    return;
  }
  size_t done = 0;
  while (done < static_cast<size_t>(count)) {
    // write may take fewer bytes than offered: if 6 of 10 are taken, the next round offers the
    // last 4. A signal interruption is retried; any other failure removes the file, and later
    // calls then return at the first test.
    const ssize_t n = ::write(tempFile_, bytes + done, static_cast<size_t>(count) - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closeTempFile(false);
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// Answers 1 only for kind 5 while an export file is open and the document is not closed.
int QorRendererClient::canContinue(int kind) {
  if (kind != 5 || tempFile_ < 0) return 0;
  if (document_ && document_->getState() != kDocumentStateClosed) return 1;
  // The document is closing: the export stops and its file goes.
  closeTempFile(false);
  return 0;
}

void QorRendererClient::closeTempFile(bool keep) {
  if (tempFile_ < 0) return;
  // The descriptor is closed whatever keep says, because close is the first operand. A failing
  // close can mean that data was lost, so it too leads to deletion.
  const bool written = ::close(tempFile_) == 0 && keep;
  tempFile_ = -1;
  // A file not written to its end is not left behind.
  if (!written) ::unlink(tempFilePath_.c_str());
  tempFilePath_.clear();
}

}  // namespace talvoreader
