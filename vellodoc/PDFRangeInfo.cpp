/*
 * Tells where a text range or a link lies relative to the current screen, and yields its boxes in
 * page, layout or device space. A text range first brings its cached boxes in line with the
 * renderer's paging settings, then works from the boxes of its first and last page; a page between
 * them counts as one whole-page box. On reflowed text the boxes are narrowed further to the band
 * of the column on screen. A link keeps one rectangle on one page and needs no cache. Exceptions
 * in the guarded queries are reported to the document as warnings and replaced by a fallback
 * result.
 */
#include "vellodoc/PDFRangeInfo.h"

#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFRenderer.h"
#include "vellodoc/PDFTextRangeOutline.h"
#include "vellodoc/PDFTextSearch.h"
#include "vellodoc/ReflowGlyphMap.h"

#include <algorithm>
#include <cfloat>
#include <optional>

#include "velloria/objectstore/PageTree.h"
#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/Error.h"
#include "zq/Vector.h"

namespace vellodoc {

namespace content = velloria::pdf::content;
namespace textextract = velloria::pdf::textextract;

namespace {

FloatMatrix navigationOf(const float (&n)[6]) { return {n[0], n[1], n[2], n[3], n[4], n[5]}; }

// A null `out` means the caller wants no matrix.
void writeMatrix(const FloatMatrix& m, double* out) {
  if (!out) return;
  out[0] = m.a, out[1] = m.b, out[2] = m.c, out[3] = m.d, out[4] = m.e, out[5] = m.f;
}

// The rectangle of four corners (x, y pairs), through `m` when given.
void boundCorners(const float* corners, const FloatMatrix* m, double* x0, double* y0, double* x1, double* y1) {
  double lx = DBL_MAX, ly = DBL_MAX, hx = -DBL_MAX, hy = -DBL_MAX;
  for (int k = 0; k < 4; ++k) {
    double x = corners[2 * k], y = corners[2 * k + 1];
    // Each corner is mapped before the bounds are taken, because a rotation changes which corner
    // is the extreme one. With a quarter turn (b = 1, c = -1, the rest 0) the box 10,20 to 30,40
    // becomes -40,10 to -20,30. Both results are computed before x and y are replaced, since each
    // needs the old pair.
    if (m) {
      const double tx = m->a * x + m->c * y + m->e, ty = m->b * x + m->d * y + m->f;
      x = tx, y = ty;
    }
    lx = std::min(lx, x), ly = std::min(ly, y), hx = std::max(hx, x), hy = std::max(hy, y);
  }
  if (x0) *x0 = lx;
  if (y0) *y0 = ly;
  if (x1) *x1 = hx;
  if (y1) *y1 = hy;
}

// The page's crop box as four corners.
std::array<float, 8> cropCorners(PDFDocument& document, int32_t page) {
  // Without a store there is no page dictionary to read; the throw ends up in the guard of the
  // calling getBox.
  velloria::pdf::store::Store* s = document.store();
  if (!s) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "document not ready");
  const PageGeometry g = pageGeometryOf(velloria::pdf::document::GetPageDictionary(*s, page));
  const float x0 = static_cast<float>(g.x0), y0 = static_cast<float>(g.y0);
  const float x1 = static_cast<float>(g.x1), y1 = static_cast<float>(g.y1);
  return {x0, y0, x1, y0, x1, y1, x0, y1};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Text ranges

PDFTextRangeInfo::PDFTextRangeInfo(PDFRenderer* renderer, const content::ContentPoint& start,
                                   const content::ContentPoint& end, int32_t firstPage, int32_t lastPage)
    : PDFRangeInfo(renderer), start_(start), end_(end), firstPage_(firstPage), lastPage_(lastPage) {}

// Rebuilds the stored boxes when the renderer's state no longer matches the one they were built
// for. The queries call it before they read the boxes or `reflowedBoxes_`, as both may change
// here.
void PDFTextRangeInfo::syncWithRenderer() {
  const int32_t mode = renderer_->getPagingMode();
  const std::array<float, 4> reflow{renderer_->reflowOffset(), renderer_->reflowHeight(), renderer_->reflowWidth(),
                                    renderer_->reflowStep()};
  const FloatMatrix& fit = renderer_->fitContentMatrix();
  const std::array<float, 6> fitMatrix{fit.a, fit.b, fit.c, fit.d, fit.e, fit.f};
  // Outside reflow mode the paging mode alone is the key. In reflow mode the key also holds the
  // fit-content setting and, depending on it, either the fit matrix or the four reflow measures; a
  // scroll within the column therefore causes a rebuild too.
  if (cachedMode_ == mode &&
      (mode != zqdoc::kReflowMode ||
       (cachedFitContent_ == renderer_->fitContent() &&
        (renderer_->fitContent() ? cachedFitMatrix_ == fitMatrix : cachedReflow_ == reflow))))
    return;
  PDFDocument& document = *renderer_->document();
  const content::ContentRange range{start_, end_};
  // On reflowed text the boxes are where the page's reflowed layout shows the range.
  const bool reflowed = renderer_->reflowLayoutInUse();
  // Builds the outline of one page. `layout` is declared before `placed`, so the layout is
  // released only after the glyph map built from it.
  auto outlineOf = [&](int32_t page) {
    textextract::HighlightPath outline;
    std::shared_ptr<const velloria::pdf::reflow::ReflowLayout> layout;
    std::optional<ReflowGlyphMap> placed;
    if (reflowed) {
      layout = renderer_->reflowLayout(page);
      placed.emplace(*layout);
    }
    buildTextRangeOutline(document, outline, page, range, placed ? &*placed : nullptr);
    return outline.Quads();
  };
  firstBoxes_ = outlineOf(firstPage_);
  lastBoxes_.clear();
  if (lastPage_ != firstPage_) {
    const int32_t pages = document.getIntPageCount();
    if (pages < 1) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "document without pages");
    // The last page may lie past the end of the document. With 10 pages and `lastPage_` 10 the
    // list stays empty, and effectiveLastPage then gives 9.
    if (lastPage_ < pages) lastBoxes_ = outlineOf(lastPage_);
  }
  // The key is stored only after both outlines are built. If one of them throws, the old key stays
  // and the next query under the new settings tries again.
  cachedMode_ = mode;
  cachedReflow_ = reflow;
  cachedFitMatrix_ = fitMatrix;
  cachedFitContent_ = renderer_->fitContent();
  // Records which space the stored boxes are in, so that getBox picks the matrix that goes with
  // them.
  reflowedBoxes_ = reflowed;
}

namespace {

struct BoxExtent {
  float minY, maxY;
};

// The y values sit at the odd indices. All four are compared because a quad may be tilted or
// listed in another corner order.
BoxExtent extentOf(const PDFTextRangeInfo::Quad& q) {
  return {std::min({q[1], q[3], q[5], q[7]}), std::max({q[1], q[3], q[5], q[7]})};
}

}  // namespace

// getBoxCount and getBox both go through this filter, so a box index refers to the filtered list
// and may name another box after a scroll.
std::vector<PDFTextRangeInfo::Quad> PDFTextRangeInfo::countedBoxes(const std::vector<Quad>& boxes) const {
  if (!reflowedBoxes_) return boxes;
  // On reflowed text only the boxes of the column that meet the screen's band count.
  const float top = -renderer_->reflowOffset(), bottom = -(renderer_->reflowOffset() + renderer_->reflowStep());
  std::vector<Quad> out;
  for (const Quad& q : boxes) {
    const BoxExtent b = extentOf(q);
    // The column starts at y = 0 and runs down into negative values, so a box reaching above 0 is
    // left out.
    if (b.maxY > 0) continue;
    // Overlap is enough. With offset 100 and step 50 the band runs from -100 down to -150: a box
    // from -120 to -110 counts, and so does one from -105 to -95 that crosses the upper edge.
    if (b.minY < top && b.maxY > bottom) out.push_back(q);
  }
  return out;
}

// True also for a box that is only partly above the band, so a box crossing the edge is both
// counted and above. Callers that need the range to be wholly off screen check that countedBoxes
// is empty as well.
bool PDFTextRangeInfo::someBoxAboveScreen(const std::vector<Quad>& boxes) const {
  const float top = -renderer_->reflowOffset();
  for (const Quad& q : boxes) {
    const BoxExtent b = extentOf(q);
    if (b.maxY <= 0 && b.maxY > top) return true;
  }
  return false;
}

bool PDFTextRangeInfo::someBoxBelowScreen(const std::vector<Quad>& boxes) const {
  const float bottom = -(renderer_->reflowOffset() + renderer_->reflowStep());
  for (const Quad& q : boxes) {
    const BoxExtent b = extentOf(q);
    if (b.maxY <= 0 && b.minY < bottom) return true;
  }
  return false;
}

// A first page without boxes is skipped: a range from page 3 to 5 with nothing on page 3 starts on
// page 4. For a one-page range without boxes on page 3 this gives 4 while effectiveLastPage gives
// 2, so the first page can exceed the last.
int32_t PDFTextRangeInfo::effectiveFirstPage() const { return firstPage_ + (firstBoxes_.empty() ? 1 : 0); }

int32_t PDFTextRangeInfo::effectiveLastPage() const {
  // `lastBoxes_` is left empty for a one-page range, whose boxes are all in `firstBoxes_`.
  const std::vector<Quad>& last = lastPage_ == firstPage_ ? firstBoxes_ : lastBoxes_;
  return lastPage_ - (last.empty() ? 1 : 0);
}

// Null means that no boxes are stored for the page, which is so both inside and outside the range.
// Callers that treat the two differently check the bounds first.
const std::vector<PDFTextRangeInfo::Quad>* PDFTextRangeInfo::boxesOf(int32_t page) const {
  if (page == firstPage_) return &firstBoxes_;
  if (page == lastPage_) return &lastBoxes_;
  return nullptr;
}

// Closes the try block of a query. `failed` is the value to return, and is left empty in functions
// that return void.
#define VELLODOC_RANGE_GUARD(name, failed)                                                   \
  catch (...) {                                                                               \
    renderer_->document()->reportCurrentException(renderer_, name, kWarning, nullptr);       \
    return failed;                                                                            \
  }

bool PDFTextRangeInfo::startsBeforeThisScreen() {
  try {
    syncWithRenderer();
    const int32_t first = effectiveFirstPage(), current = renderer_->currentPage();
    if (first < current) return true;
    if (!reflowedBoxes_ || first != current) return false;
    // Here the first page had no boxes and the current page is the one after it. The range then
    // begins at the top of this column, which is off screen as soon as the offset is not 0.
    if (firstBoxes_.empty()) return renderer_->reflowOffset() != 0;
    return someBoxAboveScreen(firstBoxes_);
  }
  VELLODOC_RANGE_GUARD("PDFTextRangeInfo::startsBeforeThisScreen", false)
}

bool PDFTextRangeInfo::endsBeforeThisScreen() {
  try {
    syncWithRenderer();
    const int32_t last = effectiveLastPage(), current = renderer_->currentPage();
    if (last < current) return true;
    if (!reflowedBoxes_ || last != current || last != firstPage_) return false;
    // Two conditions are needed: no box meets the band, and at least one is above it. The first
    // alone would also hold for a range further down the column.
    return countedBoxes(firstBoxes_).empty() && someBoxAboveScreen(firstBoxes_);
  }
  VELLODOC_RANGE_GUARD("PDFTextRangeInfo::endsBeforeThisScreen", false)
}

bool PDFTextRangeInfo::startsAfterThisScreen() {
  try {
    syncWithRenderer();
    const int32_t first = effectiveFirstPage(), current = renderer_->currentPage();
    if (current < first) return true;
    if (!reflowedBoxes_ || first != current || firstBoxes_.empty()) return false;
    // Mirrors endsBeforeThisScreen: nothing on the band and something below it.
    return countedBoxes(firstBoxes_).empty() && someBoxBelowScreen(firstBoxes_);
  }
  VELLODOC_RANGE_GUARD("PDFTextRangeInfo::startsAfterThisScreen", false)
}

bool PDFTextRangeInfo::endsAfterThisScreen() {
  try {
    syncWithRenderer();
    const int32_t last = effectiveLastPage(), current = renderer_->currentPage();
    if (current < last) return true;
    if (!reflowedBoxes_ || last != current) return false;
    const std::vector<Quad>& boxes = lastPage_ == firstPage_ ? firstBoxes_ : lastBoxes_;
    // Without boxes on the last page the range is taken to run to the end of the page before. It
    // ends below the screen while some column is left: offset 100 plus step 50 is less than a
    // height of 400.
    if (boxes.empty()) return renderer_->reflowOffset() + renderer_->reflowStep() < renderer_->reflowHeight();
    return someBoxBelowScreen(boxes);
  }
  VELLODOC_RANGE_GUARD("PDFTextRangeInfo::endsAfterThisScreen", false)
}

int PDFTextRangeInfo::getFirstPage() {
  try {
    syncWithRenderer();
    return effectiveFirstPage();
  }
  VELLODOC_RANGE_GUARD("PDFTextRangeInfo::getFirstPage", -1)
}

int PDFTextRangeInfo::getLastPage() {
  try {
    syncWithRenderer();
    return effectiveLastPage();
  }
  VELLODOC_RANGE_GUARD("PDFTextRangeInfo::getLastPage", -1)
}

int PDFTextRangeInfo::getBoxCount() { return getBoxCount(renderer_->currentPage()); }

// A page strictly between the first and the last counts as one box, matching the whole-page box
// getBox returns for it. On the first and last page the count may be 0.
int PDFTextRangeInfo::getBoxCount(int page) {
  try {
    syncWithRenderer();
    if (page < firstPage_ || page > lastPage_) return 0;
    if (const std::vector<Quad>* boxes = boxesOf(page)) return static_cast<int>(countedBoxes(*boxes).size());
    return 1;
  }
  VELLODOC_RANGE_GUARD("PDFTextRangeInfo::getBoxCount", 0)
}

void PDFTextRangeInfo::getBox(int index, double* x0, double* y0, double* x1, double* y1, double* matrix) {
  getBox(renderer_->currentPage(), index, x0, y0, x1, y1, matrix);
}

void PDFTextRangeInfo::getBox(int page, int index, double* x0, double* y0, double* x1, double* y1, double* matrix) {
  float navigation[6];
  renderer_->getPageNavigationMatrix(navigation);
  getBox(page, index, x0, y0, x1, y1, renderer_->currentPage(), navigation, matrix);
}

void PDFTextRangeInfo::getBox(int page, int index, double* x0, double* y0, double* x1, double* y1, int currentPage,
                              const float (&navigation)[6], double* matrix) {
  try {
    getBoxInternal(page, index, x0, y0, x1, y1, currentPage, navigation, matrix);
  }
  VELLODOC_RANGE_GUARD("PDFTextRangeInfo::getBox", )
}

// With `matrix` given, the box comes back untransformed and the matrix that takes it to the device
// is written beside it. With a null `matrix` the box is already transformed. A page outside the
// range leaves the outputs untouched.
void PDFTextRangeInfo::getBoxInternal(int page, int index, double* x0, double* y0, double* x1, double* y1,
                                      int currentPage, const float (&navigation)[6], double* matrix) {
  syncWithRenderer();
  if (page < firstPage_ || page > lastPage_) return;
  // Reflowed text is measured in the layout's space under the renderer's own screen.
  const FloatMatrix m = reflowedBoxes_
                            ? renderer_->reflowLayoutToDeviceMatrix(page)
                            : renderer_->getPageToDeviceMatrix(page, currentPage, navigationOf(navigation), nullptr, true);
  if (const std::vector<Quad>* all = boxesOf(page)) {
    writeMatrix(m, matrix);
    const std::vector<Quad> boxes = countedBoxes(*all);
    // At this point the matrix is already written, but the four coordinates keep the caller's
    // values.
    if (index < 0 || static_cast<size_t>(index) >= boxes.size()) {
      renderer_->reportInternalError("PDFTextRangeInfo::getBox", kWarning);
      return;
    }
    boundCorners(boxes[static_cast<size_t>(index)].data(), matrix ? nullptr : &m, x0, y0, x1, y1);
    return;
  }
  // A page inside the range is one box: the whole page.
  const std::array<float, 8> crop = cropCorners(*renderer_->document(), page);
  writeMatrix(m, matrix);
  boundCorners(crop.data(), matrix ? nullptr : &m, x0, y0, x1, y1);
}

void PDFTextRangeInfo::getQuadpoints(int index, vqt::Vector* out) { getQuadpoints(renderer_->currentPage(), index, out); }

// Appends to `out` without clearing it, in the untransformed coordinates of the stored quad. Pages
// without stored boxes, including those inside the range, add nothing, and neither does reflow
// mode.
void PDFTextRangeInfo::getQuadpoints(int page, int index, vqt::Vector* out) {
  try {
    syncWithRenderer();
    if (renderer_->getPagingMode() == zqdoc::kReflowMode || !out) return;
    const std::vector<Quad>* boxes = boxesOf(page);
    if (!boxes) return;
    if (index < 0 || static_cast<size_t>(index) >= boxes->size()) {
      renderer_->reportInternalError("PDFTextRangeInfo::getQuadpoints", kWarning);
      return;
    }
    for (float v : (*boxes)[static_cast<size_t>(index)]) out->append(vqt::Value::fromFloat(v));
  }
  VELLODOC_RANGE_GUARD("PDFTextRangeInfo::getQuadpoints", )
}

// The union of the boxes stored for the page, untransformed. In reflow mode, or when the page has
// no stored boxes, the outputs are not written, so the caller has to preset them.
void PDFTextRangeInfo::getBoundingRect(int page, double* x0, double* y0, double* x1, double* y1) {
  try {
    syncWithRenderer();
    const std::vector<Quad>* boxes = boxesOf(page);
    if (!boxes || boxes->empty() || renderer_->getPagingMode() == zqdoc::kReflowMode) return;
    double lx = DBL_MAX, ly = DBL_MAX, hx = -DBL_MAX, hy = -DBL_MAX;
    for (const Quad& q : *boxes) {
      double a, b, c, d;
      boundCorners(q.data(), nullptr, &a, &b, &c, &d);
      lx = std::min(lx, a), ly = std::min(ly, b), hx = std::max(hx, c), hy = std::max(hy, d);
    }
    if (x0) *x0 = lx;
    if (y0) *y0 = ly;
    if (x1) *x1 = hx;
    if (y1) *y1 = hy;
  }
  VELLODOC_RANGE_GUARD("PDFTextRangeInfo::getBoundingRect", )
}

// Starts from getFirstPage, which brings the boxes up to date, so the location and the reported
// first page agree.
zqdoc::Location* PDFTextRangeInfo::getStartLocation() {
  const int32_t page = getFirstPage();
  content::ContentPoint p = start_;
  // A range starting at the very end of a page starts at the beginning of the next.
  if (page != p.page) p = content::ContentPoint{}, p.page = page;
  return PDFLocation::makeContent(renderer_->document(), p);
}

zqdoc::Location* PDFTextRangeInfo::getEndLocation() {
  const int32_t page = getLastPage();
  content::ContentPoint p = end_;
  // A range ending at the very start of a page ends at the end of the page before.
  if (page != p.page) p = pageEndPoint(page);
  return PDFLocation::makeContent(renderer_->document(), p);
}

#undef VELLODOC_RANGE_GUARD

// ---------------------------------------------------------------------------------------------
// Link ranges

PDFLinkRangeInfo::PDFLinkRangeInfo(PDFRenderer* renderer, int32_t page, float x0, float y0, float x1, float y1)
    : PDFRangeInfo(renderer), page_(page), rect_{x0, y0, x1, y1} {}

// In reflow mode this and startsAfterThisScreen are both true, whatever the page. Otherwise pages
// alone are compared, and a link on the current page is neither before nor after the screen.
bool PDFLinkRangeInfo::startsBeforeThisScreen() {
  return renderer_->getPagingMode() == zqdoc::kReflowMode || page_ < renderer_->currentPage();
}
// A link lies on a single page, so its start and its end give the same answer.
bool PDFLinkRangeInfo::endsBeforeThisScreen() { return startsBeforeThisScreen(); }
bool PDFLinkRangeInfo::startsAfterThisScreen() {
  return renderer_->getPagingMode() == zqdoc::kReflowMode || renderer_->currentPage() < page_;
}
bool PDFLinkRangeInfo::endsAfterThisScreen() { return startsAfterThisScreen(); }

int PDFLinkRangeInfo::getBoxCount() {
  return renderer_->getPagingMode() == zqdoc::kReflowMode && !renderer_->fitContent() ? 0 : 1;
}

void PDFLinkRangeInfo::getBox(int index, double* x0, double* y0, double* x1, double* y1, double* matrix) {
  if (renderer_->getPagingMode() == zqdoc::kReflowMode && !renderer_->fitContent()) {
    for (double* o : {x0, y0, x1, y1})
      if (o) *o = 0;
    writeMatrix(FloatMatrix{}, matrix);
  }
  getBox(page_, index, x0, y0, x1, y1, matrix);
}

void PDFLinkRangeInfo::getBox(int page, int index, double* x0, double* y0, double* x1, double* y1, double* matrix) {
  const FloatMatrix& n = renderer_->navigationMatrix();
  const float navigation[6] = {n.a, n.b, n.c, n.d, n.e, n.f};
  getBox(page, index, x0, y0, x1, y1, renderer_->currentPage(), navigation, matrix);
}

// The page and index arguments are ignored: the result is the link's one rectangle on `page_`.
void PDFLinkRangeInfo::getBox(int, int, double* x0, double* y0, double* x1, double* y1, int currentPage,
                              const float (&navigation)[6], double* matrix) {
  try {
    const FloatMatrix m = renderer_->reflowLayoutInUse()
                              ? renderer_->reflowLayoutToDeviceMatrix(page_)
                              : renderer_->getPageToDeviceMatrix(page_, currentPage, navigationOf(navigation), nullptr, true);
    // The corners go round the rectangle. The order of the stored edges does not matter, as
    // boundCorners takes the minimum and maximum.
    const float corners[8] = {rect_[0], rect_[1], rect_[2], rect_[1], rect_[2], rect_[3], rect_[0], rect_[3]};
    writeMatrix(m, matrix);
    boundCorners(corners, matrix ? nullptr : &m, x0, y0, x1, y1);
  } catch (...) {
    renderer_->document()->reportCurrentException(renderer_, "PDFLinkRangeInfo::getBox", kWarning, nullptr);
  }
}

// Start and end are the same page location; the link's rectangle plays no part in it.
zqdoc::Location* PDFLinkRangeInfo::getStartLocation() { return PDFLocation::makePage(renderer_->document(), page_); }
zqdoc::Location* PDFLinkRangeInfo::getEndLocation() { return PDFLocation::makePage(renderer_->document(), page_); }

}  // namespace vellodoc
