// The renderer client's find, highlight, text and portfolio operations, and the extraction of
// portfolio files into the document's download folder.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/SafeFiles.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/CommentInterface.h"
#include "vellodoc/PDFRenderer.h"
#include "vellodoc/RangeInfoInterface.h"

namespace talvoreader {

namespace {

// Reader error raised when a portfolio file cannot be written.
constexpr int32_t kErrorCantWriteAttachment = 25;
constexpr int32_t kSeverityError = 1;

// Find flags of the engine document: match case, backwards, whole words, wrap round, and the mark
// of a find over a page range.
constexpr uint32_t kFindMatchCase = 1;
constexpr uint32_t kFindBackwards = 2;
constexpr uint32_t kFindWholeWords = 4;
constexpr uint32_t kFindWrap = 8;
constexpr uint32_t kFindPageRange = 32;

// Text hit-test granularities of the renderer.
constexpr int kGranularityWord = 2;
constexpr int kGranularityParagraph = 6;

// Portfolio paths live in a buffer of this size, NUL included.
constexpr size_t kPortfolioPathBytes = 4096;
// The initial entry's folder chain is followed this far at most.
constexpr int32_t kMaxDefaultEntryFolders = 4096;

// Clears the caller's pointer through the reference, so releasing the same variable twice, or one
// never set, does nothing.
void releaseLocation(zqdoc::Location*& location) {
  if (location) location->release();
  location = nullptr;
}

// Bounds that were never filled in convert to an empty rectangle list, which callers can treat as
// nothing to draw.
zq::SelectionRangeBounds toRangeBounds(const vellodoc::SelectionBounds& in) {
  zq::SelectionRangeBounds out;
  out.page = in.page;
  out.rects.reserve(in.boxes.size());
  for (const auto& box : in.boxes) out.rects.push_back(zq::RealRect{box[0], box[1], box[2], box[3]});
  out.bounds = zq::RealRect{in.x0, in.y0, in.x1, in.y1};
  return out;
}

// The root "/" becomes the empty string, which lets callers append "/" and a name without doubling
// the slash, and lets them recognise the root by emptiness.
std::string withoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// POSIX dirname of a path without trailing slashes.
std::string parentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  const std::string parent = withoutTrailingSlashes(path.substr(0, slash));
  return parent.empty() ? "/" : parent;
}

// Goes on after short writes and signal interruptions. False means that part of the data may
// already be in the file, so the caller has to discard it.
bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

// Brings a search hit into view on the UI thread.
class QorNavigateToHighlightRunnable final : public QorRunnable {
 public:
  // The rectangle is held by value, since the method that posts this has returned its locals by
  // the time it runs.
  QorNavigateToHighlightRunnable(QorDocument* document, const zq::RealRect& rect, int32_t page)
      : QorRunnable(document), rect_(rect), page_(page) {}
  ~QorNavigateToHighlightRunnable() override = default;
  void operator()() override {
    // The document and its view manager are looked up when the runnable runs, not when it is
    // posted; if either is gone by then, nothing happens.
    QorDocument* document = getDocument();
    if (QorDocViewManager* vm = document ? document->getDocViewManager() : nullptr)
      vm->navigateToHighlight(page_, rect_);
  }

 private:
  zq::RealRect rect_;
  int32_t page_;
};

// --- Find and highlights ---

int32_t QorRendererClient::findText(const zq::String& text, zqdoc::Location* start, zqdoc::Location* end, bool a,
                                    bool b, bool c) {
  if (!engineDocument_) return 0;
  // Single finds start with wrapping on and add one bit per option: backwards and whole words
  // together give 8 + 2 + 4 = 14.
  uint32_t flags = kFindWrap;
  if (a) flags |= kFindBackwards;
  if (b) flags |= kFindMatchCase;
  if (c) flags |= kFindWholeWords;
  zqdoc::Location* hitStart = nullptr;
  zqdoc::Location* hitEnd = nullptr;
  const int32_t result = engineDocument_->findText(start, end, flags, text, &hitStart, &hitEnd) ? 1 : 0;
  auto* pdf = dynamic_cast<vellodoc::PDFRenderer*>(renderer_);
  // A hit still returns 1 when the renderer is not a PDFRenderer, but then there is no highlight
  // and no move of the view. Either location may be null here, which releaseLocation accepts.
  if (result != 1 || !pdf || !hitStart || !hitEnd) {
    releaseLocation(hitStart);
    releaseLocation(hitEnd);
    return result;
  }
  // Moving the renderer makes it call back; while busy_ is set, navigationChanged and
  // layoutChanged ignore those calls. The flag must be cleared on the way out, or later page
  // changes would go unreported.
  busy_ = true;
  pdf->navigateToLocation(hitStart);
  currentHighlightId_ = pdf->addHighlight(kSearchHighlightKind, hitStart, hitEnd, nullptr, nullptr);
  pdf->setHighlightColor(kSearchHighlightKind, currentHighlightId_, kSearchHighlightColor);
  busy_ = false;
  // Posted after the highlight is stored, because the rectangle to show is read back from the
  // renderer by its id.
  postNavigateToHighlight(kSearchHighlightKind, currentHighlightId_);
  releaseLocation(hitStart);
  releaseLocation(hitEnd);
  return 1;
}

// Searches a page range without moving the view or touching the current highlight. Results are
// appended to out, which is not cleared first; a null out only asks whether there is a hit.
bool QorRendererClient::findTextAndGetRects(const zq::String& text, int32_t firstPage, int32_t lastPage, bool,
                                            bool b, bool c, std::vector<zq::SelectionRangeBounds>* out) {
  if (!engineDocument_) return false;
  uint32_t flags = kFindPageRange;
  if (b) flags |= kFindMatchCase;
  if (c) flags |= kFindWholeWords;
  // Both ends are included, so pages 3 to 7 count as 5. The sum is done in 64 bits because the
  // full int32_t range would overflow, and the count is capped before it is passed on.
  const int64_t count = static_cast<int64_t>(lastPage) - firstPage + 1;
  if (count < 1) return false;
  zqdoc::LocationPairs hits;
  engineDocument_->findText(firstPage, static_cast<int>(std::min<int64_t>(count, INT32_MAX)), flags, text, &hits);
  auto* pdf = dynamic_cast<vellodoc::PDFRenderer*>(renderer_);
  for (auto& [start, end] : hits) {
    if (out) {
      vellodoc::SelectionBounds bounds;
      if (pdf) pdf->getSelectionRangeBounds(start, end, &bounds);
      // Pushed even when no bounds could be read, so out gains exactly one entry per hit.
      out->push_back(toRangeBounds(bounds));
    }
    releaseLocation(start);
    releaseLocation(end);
  }
  // Releasing the locations nulled the pointers but left the pairs in place, so the list still
  // tells whether anything was found.
  return !hits.empty();
}

void QorRendererClient::removeCurrentHighlight() {
  auto* pdf = dynamic_cast<vellodoc::PDFRenderer*>(renderer_);
  if (!engineDocument_ || !pdf) return;
  zqdoc::Location* start = nullptr;
  zqdoc::Location* end = nullptr;
  // If the renderer does not know the highlight, the view and the stored id stay as they are.
  if (!pdf->getHighlight(kSearchHighlightKind, currentHighlightId_, &start, &end)) return;
  busy_ = true;
  // Goes to the start of the hit while its location is still held, with busy_ set so that the move
  // is not reported as navigation.
  pdf->navigateToLocation(start);
  // No current highlight from here on, so the change notice clears the overlays.
  const int32_t id = std::exchange(currentHighlightId_, -1);
  pdf->removeHighlight(kSearchHighlightKind, id, true);
  busy_ = false;
  releaseLocation(start);
  releaseLocation(end);
}

// Leaves out and colour untouched when it returns false. highlightsChanged depends on this for the
// default colour it sets beforehand. A negative id means that there is no current highlight.
bool QorRendererClient::getCurrentHighlightBounds(zq::SelectionRangeBounds* out, uint32_t* colour) {
  if (!out) return false;
  auto* pdf = dynamic_cast<vellodoc::PDFRenderer*>(renderer_);
  if (!pdf || currentHighlightId_ < 0) return false;
  zqdoc::Location* start = nullptr;
  zqdoc::Location* end = nullptr;
  if (!pdf->getHighlight(kSearchHighlightKind, currentHighlightId_, &start, &end)) return false;
  vellodoc::SelectionBounds bounds;
  const bool found = pdf->getSelectionRangeBounds(start, end, &bounds);
  releaseLocation(start);
  releaseLocation(end);
  if (!found) return false;
  *out = toRangeBounds(bounds);
  if (colour) *colour = pdf->getHighlightColor(kSearchHighlightKind, currentHighlightId_);
  return true;
}

// Works out on the calling thread where the highlight lies and hands only plain numbers to the UI
// thread.
void QorRendererClient::postNavigateToHighlight(int kind, int32_t id) {
  if (!renderer_) return;
  zqdoc::Location* start = nullptr;
  zqdoc::Location* end = nullptr;
  if (!renderer_->getHighlight(kind, id, &start, &end) || !start) {
    releaseLocation(start);
    releaseLocation(end);
    return;
  }
  const double position = start->getPagePosition();
  releaseLocation(start);
  releaseLocation(end);
  // The negated comparison also rejects NaN, and the upper limit keeps the conversion below
  // defined. The fraction is dropped, so position 12.4 means page 12.
  if (!(position >= 0) || position > INT32_MAX) return;
  const auto page = static_cast<int32_t>(position);
  zqdoc::RangeInfo* range = renderer_->getHighlightRangeInfo(kSearchHighlightKind, id);
  if (!range) return;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  range->getBoundingRect(page, &x0, &y0, &x1, &y1);
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // A rectangle without width or height gives the view nothing to bring up. The zeros set above
  // end here too if no bounds were written.
  if (x1 - x0 == 0 || y1 - y0 == 0) return;
  QorThreadManager::postToUIThread(new QorNavigateToHighlightRunnable(document_, zq::RealRect{x0, y0, x1, y1}, page));
}

bool QorRendererClient::detectTextAtPoint(const zq::DocPoint& point, bool word, zqdoc::Location** start,
                                          zqdoc::Location** end, int keepHighlights, int wordMode) {
  auto* pdf = dynamic_cast<vellodoc::PDFRenderer*>(renderer_);
  if (!pdf) return false;
  // On success the caller receives the two locations through start and end. On failure the
  // renderer's message, if there is one, goes to analytics and the answer is false.
  const vellodoc::WordBoundaryResult result =
      pdf->getWordBoundary(point, word ? kGranularityWord : kGranularityParagraph, start, end, keepHighlights, wordMode);
  if (result.success) return true;
  if (!result.message.empty())
    if (QorDocViewManager* vm = document_->getDocViewManager()) vm->addAnalyticsString(result.message);
  return false;
}

zq::String QorRendererClient::getPageText(QorPageNum page) {
  return engineDocument_ ? engineDocument_->getPageText(page) : zq::String();
}

int32_t QorRendererClient::addTextHighlight(int kind, zqdoc::Location* start, zqdoc::Location* end,
                                            vellodoc::HighlightBounds* bounds, vellodoc::HandlePoints* handles) {
  auto* pdf = dynamic_cast<vellodoc::PDFRenderer*>(renderer_);
  // Without a PDFRenderer the previous current highlight is kept; otherwise the new id replaces
  // it, even when adding failed and the id is negative.
  if (!pdf) return -1;
  currentHighlightId_ = pdf->addHighlight(kind, start, end, bounds, handles);
  // The renderer announced the new highlight before its id was known here, when the overlays still
  // followed the previous one: they are laid again over the new one.
  if (currentHighlightId_ >= 0) highlightsChanged();
  return currentHighlightId_;
}

zq::String QorRendererClient::getCurrentHighlightText() {
  if (!renderer_ || !engineDocument_ || currentHighlightId_ < 0) return zq::String();
  zqdoc::Location* start = nullptr;
  zqdoc::Location* end = nullptr;
  if (!renderer_->getHighlight(kSearchHighlightKind, currentHighlightId_, &start, &end)) return zq::String();
  // The text has to be fetched before the two locations that mark it are released.
  zq::String text = engineDocument_->getText(start, end);
  releaseLocation(start);
  releaseLocation(end);
  return text;
}

bool QorRendererClient::hitTestForText(double x, double y, int32_t n, float f) {
  // Calling this before a renderer exists is a programming error, while a renderer of another kind
  // simply has no text to hit.
  if (!renderer_) MIRA_CONSISTENCY_FAILURE();
  auto* pdf = dynamic_cast<vellodoc::PDFRenderer*>(renderer_);
  return pdf && pdf->hitTestForText(x, y, kGranularityWord, n, f);
}

// --- Portfolio folders ---

bool QorRendererClient::portfolioChangeDirectory(const zq::String& name, bool refresh) {
  if (name.isNull() || !engineDocument_) return false;
  const std::string_view given = name.view();
  // The path is handed to the engine as a C string, so an embedded NUL would cut it short and test
  // a different folder from the one stored.
  if (given.empty() || given.find('\0') != std::string_view::npos) return false;
  std::string path;
  if (given.front() == '/') {
    path = given;
  } else if (given == "..") {
    if (portfolioFolder_.empty()) return false;
    const std::string current = withoutTrailingSlashes(portfolioFolder_);
    // Already at the root, which has no parent to go to.
    if (current.empty()) return false;
    path = parentFolder(current);
  } else {
    if (given.find('/') != std::string_view::npos) return false;
    path = withoutTrailingSlashes(portfolioFolder_) + "/" + std::string(given);
  }
  // Leaves room for the NUL, so the longest accepted path has 4095 characters.
  if (path.size() >= kPortfolioPathBytes) return false;
  if (!engineDocument_->isPortfolioFolder(path.c_str())) return false;
  // Stored only after the engine has confirmed the folder. With refresh false, the name lists
  // still belong to the previous folder until they are refreshed.
  portfolioFolder_ = std::move(path);
  if (refresh) {
    refreshPortfolioFileNames();
    refreshPortfolioFolderNames();
  }
  return true;
}

void QorRendererClient::refreshPortfolioFileNames() { refreshPortfolioNames(false); }
void QorRendererClient::refreshPortfolioFolderNames() { refreshPortfolioNames(true); }

void QorRendererClient::refreshPortfolioNames(bool folders) {
  std::vector<std::string>& list = folders ? portfolioFolders_ : portfolioFiles_;
  // Cleared before anything can fail, so an error leaves an empty list, not the names of another
  // folder.
  list.clear();
  if (!engineDocument_) return;
  char** names = folders ? engineDocument_->getPortfolioChildrenFolderNames(portfolioFolder_.c_str())
                         : engineDocument_->getPortfolioChildrenFileNames(portfolioFolder_.c_str());
  if (!names) return;
  // The engine's array ends with a null pointer. The names are copied into strings first, then the
  // array goes back to the engine that allocated it.
  for (char** p = names; *p; ++p) list.emplace_back(*p);
  engineDocument_->freePortfolioNames(names);
}

zq::String QorRendererClient::getDefaultAttachmentPath() {
  // The folder names below are followed one by one from the root, so starting anywhere else would
  // lead to the wrong place.
  if (!engineDocument_ || portfolioFolder_ != "/") MIRA_CONSISTENCY_FAILURE();
  int32_t count = 0;
  zq::String entry = engineDocument_->getDefaultPortfolioFile(&count);
  if (entry.isNull() || count <= 0) return entry;
  // Folder indexes start at 1 and each step is relative to the one before: "a" then "b" ends in
  // "/a/b". The lists are not refreshed on the way, so that is left to the caller.
  for (int32_t i = 1; i <= std::min(count, kMaxDefaultEntryFolders); ++i) {
    const zq::String folder = engineDocument_->getFolderNameForIndex(i);
    if (folder.isNull()) break;
    portfolioChangeDirectory(folder, false);
  }
  return entry;
}

// --- Portfolio file extraction ---

void QorRendererClient::beginAttachmentData(const zq::String& fileName) {
  // A file left by an extraction that never finished goes first.
  discardAttachment();
  attachmentFileName_ = std::string(fileName.view());
  const std::string& folder = document_->getPortfolioDownloadFolder();
  std::string path;
  const int fd = folder.empty() ? -1 : mira::platform::OpenFileExclusive(folder, attachmentFileName_, &path);
  if (fd < 0) return failAttachment();
  // Descriptor and path are set together and only on success; while attachmentFd_ is not negative,
  // attachmentPath_ names the file being written.
  attachmentFd_ = fd;
  attachmentPath_ = std::move(path);
  // The name the file was created under: the UI finds it in the download folder by that name.
  const size_t slash = attachmentPath_.find_last_of('/');
  document_->startSendingPortfolioFileData(attachmentPath_.substr(slash == std::string::npos ? 0 : slash + 1));
}

void QorRendererClient::appendAttachmentData(const void* bytes, uint32_t length) {
  // Without a file the failure has been reported at its start.
  if (attachmentFd_ < 0 || length == 0) return;
  if (writeAll(attachmentFd_, static_cast<const uint8_t*>(bytes), length)) return;
  // The partial file is removed before the error is reported. The descriptor is then negative, so
  // the remaining pieces of this extraction are ignored.
  discardAttachment();
  failAttachment();
}

void QorRendererClient::portfolioFileData(const uint8_t* bytes, size_t length) {
  while (length > 0) {
    // appendAttachmentData takes a 32-bit length, so larger data is split: 5368709120 bytes go as
    // 4294967295 and then 1073741825.
    const auto piece = static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX));
    appendAttachmentData(bytes, piece);
    bytes += piece;
    length -= piece;
  }
}

// After a good close the descriptor is -1, which is what makes a later discardAttachment leave the
// finished file alone. A failed close counts as a failed write and removes the file.
void QorRendererClient::endAttachmentData() {
  // The finish notice goes out whenever the data ends, so that the browser leaves its progress
  // view; after a failure it has been told no file name for this extraction.
  if (attachmentFd_ >= 0 && ::close(std::exchange(attachmentFd_, -1)) != 0) {
    ::unlink(attachmentPath_.c_str());
    attachmentPath_.clear();
    failAttachment();
  }
  document_->finishSendingPortfolioFileData();
}

void QorRendererClient::failAttachment() {
  // Cancels the document's open-file work before the error is reported; shouldContinue checks this
  // same runnable type for kind 5.
  QorThreadManager::cancelMessages(document_, kRunnableTypePortfolioOpenFile, false);
  reportError(kErrorCantWriteAttachment, kSeverityError, zq::String(""));
}

// Does nothing when no extraction is open, so it can be called at any time, including from the
// destructor and twice in a row.
void QorRendererClient::discardAttachment() {
  if (attachmentFd_ < 0) return;
  ::close(std::exchange(attachmentFd_, -1));
  ::unlink(attachmentPath_.c_str());
  attachmentPath_.clear();
}

}  // namespace talvoreader
