// Page geometry of the renderer: displayed sizes, crop boxes and rotations, the continuous layout,
// and the matrices from a page's user space to its display space and to device pixels.
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFRenderer.h"

#include "vellodoc/PDFDocument.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/RendererServices.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <utility>
#include <vector>

namespace vellodoc {

namespace {

// Width and height are the displayed size, so a quarter turn swaps them, while the four edges stay
// in unrotated user space. A box of 0 0 612 792 at rotation 90 gives width 792 and height 612 with
// x1 still 612.
PageGeometry fromBoxes(const velloria::pdf::store::Rect& rect, int32_t rotation) {
  PageGeometry g;
  g.rotation = rotation;
  g.x0 = rect.x0;
  g.y0 = rect.y0;
  g.x1 = rect.x1;
  g.y1 = rect.y1;
  g.width = g.x1 - g.x0;
  g.height = g.y1 - g.y0;
  if (g.rotation == 90 || g.rotation == 270) std::swap(g.width, g.height);
  return g;
}

}  // namespace

PageGeometry pageGeometryOf(const velloria::pdf::store::Dictionary& page) {
  const velloria::pdf::document::PageBoxes boxes = velloria::pdf::document::GetPageBoxes(page);
  velloria::pdf::store::Rect rect = boxes.rect;
  // A crop box without area leaves the media box shown, and a media box without area a letter
  // page, as other readers do; nothing downstream then divides by a zero size.
  auto empty = [](const velloria::pdf::store::Rect& r) { return !(r.x1 > r.x0) || !(r.y1 > r.y0); };
  // The test is written as a negated "greater than", so a NaN edge counts as empty too.
  if (empty(rect)) {
    rect = {0, 0, 612, 792};
    velloria::pdf::store::Object media;
    velloria::pdf::store::Dictionary node = page;
    // MediaBox may be inherited from an ancestor in the page tree. If the lookup yields something
    // other than an array, or an array without area, the letter size set above stands.
    velloria::pdf::document::GetInheritedAttribute(media, node, "MediaBox", 0);
    if (media.IsArray()) {
      const velloria::pdf::store::Rect m = velloria::pdf::store::GetRectangle(media.AsArray());
      if (!empty(m)) rect = m;
    }
  }
  // The rotation is kept even when the box was replaced, so a fallback letter page at 90 degrees
  // still shows as 792 by 612.
  return fromBoxes(rect, boxes.rotation);
}

// Infinite, NaN and huge values fail the magnitude test, and inverted boxes fail the ordering.
// Equal edges pass, since a thin vertical line such as {10, 20, 10, 50} is still drawn content.
bool drawnContentBounds(const float (&bounds)[4]) {
  for (float v : bounds)
    if (!(std::fabs(v) < 1e30f)) return false;
  return bounds[0] <= bounds[2] && bounds[1] <= bounds[3];
}

// Throws instead of falling back to a default size, so callers that must always deliver a size set
// their defaults first and catch. Page numbers start at 0.
PageGeometry PDFRenderer::readPageGeometry(int32_t page) {
  velloria::pdf::store::Store* store = document_->store();
  if (!store || !document_->ready()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  EngineEntry entry;
  if (page < 0 || page >= document_->getIntPageCount()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  return pageGeometryOf(velloria::pdf::document::GetPageDictionary(*store, page));
}

// Only width and height may be null; the other outputs are written without a test. In reflow mode
// the screen is the page, and the edges and rotation are left as the caller had them.
void PDFRenderer::getPageGeometry(double* width, double* height, int page, double* x0, double* y0, double* x1,
                                  double* y1, int* rotation) {
  if (pagingMode_ == zqdoc::kReflowMode) {
    if (width) *width = screenWidth_;
    if (height) *height = screenHeight_;
    return;
  }
  // Set before the read, so a page that cannot be read still reports a letter size.
  if (width) *width = 612;
  if (height) *height = 792;
  try {
    // The read either returns whole or throws before the first assignment, so the edges and
    // rotation are never half updated.
    const PageGeometry g = readPageGeometry(page);
    *x0 = g.x0;
    *y0 = g.y0;
    *x1 = g.x1;
    *y1 = g.y1;
    *rotation = g.rotation;
    if (width) *width = g.width;
    if (height) *height = g.height;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::getPageGeometry", kWarning, nullptr);
  }
}

// The edges and rotation go to scratch variables because getPageGeometry writes them without a
// null test; their values are not used.
void PDFRenderer::getPageSize(double* width, double* height, int page) {
  double x0, y0, x1, y1;
  int rotation;
  getPageGeometry(width, height, page, &x0, &y0, &x1, &y1, &rotation);
}

// The arrays are filled in layers: letter-size defaults, then what one walk over the page tree
// finds, then single reads for pages the walk missed. The arrays need room for `count` entries;
// `statistics` may be null.
void PDFRenderer::getAllPagesData(int count, double* widths, double* heights, double* x0s, double* y0s, double* x1s,
                                  double* y1s, int* rotations, std::map<int32_t, std::pair<bool, bool>>* statistics) {
  if (!widths || !heights || !x0s || !y0s || !x1s || !y1s || !rotations) return;
  // A negative count becomes 0 before the conversion, which would otherwise turn it into an
  // enormous loop bound.
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  if (pagingMode_ == zqdoc::kReflowMode) {
    for (size_t i = 0; i < n; ++i) {
      widths[i] = screenWidth_;
      heights[i] = screenHeight_;
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    widths[i] = 612;
    heights[i] = 792;
    x0s[i] = 0;
    y0s[i] = 0;
    x1s[i] = 612;
    y1s[i] = 792;
    rotations[i] = 0;
  }
  // A count below 1 picks nothing.
  if (n == 0) return;
  try {
    velloria::pdf::store::Store* store = document_->store();
    if (!store || !document_->ready()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
    EngineEntry entry;
    // The walk visits the document's pages; those at or past the caller's count have no entry.
    const int32_t pages = std::min<int32_t>(document_->getIntPageCount(), count);
    // Also keeps the modulo below from dividing by zero.
    if (pages < 1) return;
    std::vector<velloria::pdf::store::Rect> rects(static_cast<size_t>(pages));
    // A negative turn marks a page not read yet. Both the recovery loop and Fill rely on this, so
    // a rotation stored here has to be 0 or more.
    std::vector<int32_t> turns(static_cast<size_t>(pages), -1);
    velloria::pdf::document::PageGeometryFunctor geometry;
    geometry.rects = rects.data();
    geometry.rotations = turns.data();
    geometry.count = pages;
    // One page, drawn at random, tells how the document uses Form XObjects.
    geometry.forms = statistics;
    if (statistics) {
      // The seed is the clock in whole seconds, so calls within one second on the same page count
      // pick the same page.
      std::minstd_rand pick(static_cast<uint32_t>(std::time(nullptr)));
      geometry.analysed = static_cast<int32_t>(pick() % static_cast<uint32_t>(pages));
    }
    // Whatever the walk reached is kept when it fails part-way.
    struct Fill {
      PDFRenderer& renderer;
      const std::vector<velloria::pdf::store::Rect>& rects;
      const std::vector<int32_t>& turns;
      double *widths, *heights, *x0s, *y0s, *x1s, *y1s;
      int* rotations;
      // Runs on normal exit and while an exception unwinds, which is how partial results reach the
      // caller's arrays. Fill is declared after `entry`, `rects` and `turns`, so all three are
      // still alive here; moving it above them would break that.
      ~Fill() {
        for (size_t i = 0; i < rects.size(); ++i) {
          if (turns[i] < 0) continue;
          PageGeometry g = fromBoxes(rects[i], turns[i]);
          // A box without area is read again with the page's media box to fall back on.
          if (!(g.x1 > g.x0) || !(g.y1 > g.y0)) {
            try {
              // An exception leaving a destructor would end the program, so a failed read is
              // swallowed and the page keeps its defaults.
              g = renderer.readPageGeometry(static_cast<int32_t>(i));
            } catch (...) {
              continue;
            }
          }
          widths[i] = g.width;
          heights[i] = g.height;
          x0s[i] = g.x0;
          y0s[i] = g.y0;
          x1s[i] = g.x1;
          y1s[i] = g.y1;
          rotations[i] = g.rotation;
        }
      }
    } fill{*this, rects, turns, widths, heights, x0s, y0s, x1s, y1s, rotations};
    try {
      velloria::pdf::document::ForEachPage(*store, pages, geometry);
    } catch (const velloria::error& e) {
      // Running out of memory ends the work instead of starting more reads. Fill has already
      // stored the pages reached by the time the outer handler reports the error.
      if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
      // A tree that cannot be walked (a truncated file whose root node is gone) still has the
      // pages recovery found: each page the walk did not reach is read as drawing reads it.
      for (int32_t i = 0; i < pages; ++i) {
        if (turns[static_cast<size_t>(i)] >= 0) continue;
        try {
          const PageGeometry g = readPageGeometry(i);
          // The unrotated edges are stored, not the displayed size, because Fill passes them
          // through fromBoxes, which does the quarter-turn swap.
          rects[static_cast<size_t>(i)] = {static_cast<float>(g.x0), static_cast<float>(g.y0), static_cast<float>(g.x1),
                                            static_cast<float>(g.y1)};
          // Marks the page as read, and comes after the read so that a page whose read throws
          // keeps its -1 and its defaults.
          turns[static_cast<size_t>(i)] = g.rotation;
        } catch (const velloria::error& again) {
          if (again.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
        }
      }
    }
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::getAllPagesData", kWarning, nullptr);
  }
}

// The sum at page - 1 is the height of all pages above this one, to which one gap per page above
// is added. With heights 800 and 600 and a gap of 10, page 2 starts at 1400 + 20 = 1420.
double PDFRenderer::pageTop(int32_t page) {
  if (page <= 0) return 0;
  document_->calculateScrollablePageModeInfo();
  const std::vector<double>& sums = document_->pageHeightSums();
  if (sums.empty()) return 0;
  // A page past the end uses the last sum instead of reading outside the vector.
  const size_t i = std::min(static_cast<size_t>(page - 1), sums.size() - 1);
  return sums[i] + static_cast<double>(page) * decoration_.pageGap;
}

// Centres the page in the column set by the widest page: 600 wide in a column of 800 starts at
// 100. Pages outside the document start at 0.
double PDFRenderer::pageLeft(int32_t page) {
  if (page < 0) return 0;
  document_->calculateScrollablePageModeInfo();
  const std::vector<double>& widths = document_->pageWidths();
  if (static_cast<size_t>(page) >= widths.size()) return 0;
  return std::max(0.0, (document_->widestPageWidth() - widths[static_cast<size_t>(page)]) / 2);
}

void PDFRenderer::getNaturalSize(double* width, double* height, bool* fixedScale) {
  if (fixedScale) *fixedScale = false;
  double w = 0, h = 0;
  if (pagingMode_ == zqdoc::kReflowMode) {
    w = screenWidth_;
    h = screenHeight_;
  } else if (pagingMode_ == zqdoc::kContinuousMode) {
    document_->calculateScrollablePageModeInfo();
    const std::vector<double>& sums = document_->pageHeightSums();
    w = document_->widestPageWidth();
    // Gaps lie only between pages, so three pages add two gaps.
    if (!sums.empty()) h = sums.back() + static_cast<double>(sums.size() - 1) * decoration_.pageGap;
  } else {
    getPageSize(&w, &h, currentPage_);
  }
  if (width) *width = w;
  if (height) *height = h;
}

// Outside single-page mode the whole natural size counts as marked. In single-page mode the
// painted bounds are measured and carried into display space; a blank page or a failure gives four
// zeros.
void PDFRenderer::getMarkedArea(double* x0, double* y0, double* x1, double* y1) {
  double area[4] = {0, 0, 0, 0};
  if (pagingMode_ != zqdoc::kSinglePageMode) {
    getNaturalSize(&area[2], &area[3], nullptr);
  } else {
    try {
      velloria::SharedApplicationContext();
      velloria::pdf::store::Store* store = document_->store();
      if (!store || !document_->ready() || !document_->record())
        velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
      EngineEntry entry;
      float bounds[4];
      velloria::pdf::render::GetPageContentBounds(bounds, *document_->record(), currentPage_);
      // The measurement's unset box (nothing painted) is no place on the page: no drawn area.
      if (drawnContentBounds(bounds)) {
        const FloatMatrix D = getPageDisplayMatrix(currentPage_);
        // Starts inverted so that the first corner sets every edge.
        area[0] = area[1] = 1e300;
        area[2] = area[3] = -1e300;
        // The display matrix flips or turns the box, so minimum and maximum are taken over all
        // four corners; bit 0 picks x and bit 1 picks y. On an unrotated 612 by 792 page, bounds
        // {100, 100, 200, 300} become {100, 492, 200, 692}.
        for (int corner = 0; corner < 4; ++corner) {
          const double x = bounds[(corner & 1) ? 2 : 0], y = bounds[(corner & 2) ? 3 : 1];
          const double dx = D.a * x + D.c * y + D.e, dy = D.b * x + D.d * y + D.f;
          area[0] = std::min(area[0], dx);
          area[1] = std::min(area[1], dy);
          area[2] = std::max(area[2], dx);
          area[3] = std::max(area[3], dy);
        }
      }
    } catch (...) {
      document_->reportCurrentException(this, "PDFRenderer::getMarkedArea", kWarning, nullptr);
      area[0] = area[1] = area[2] = area[3] = 0;
    }
  }
  if (x0) *x0 = area[0];
  if (y0) *y0 = area[1];
  if (x1) *x1 = area[2];
  if (y1) *y1 = area[3];
}

// Maps user space, where y grows upward, to display space with its origin at the top left and y
// growing downward. At rotation 90 on a box of 0 0 612 792, the point (0, 0) stays at (0, 0) and
// (612, 792) lands on (792, 612).
FloatMatrix PDFRenderer::getPageDisplayMatrix(int32_t page, int32_t* rotation) {
  const PageGeometry g = readPageGeometry(page);
  int32_t rho = g.rotation;
  // Reflow without content fitting ignores the page's rotation, and the caller is told 0 as well.
  if (pagingMode_ == zqdoc::kReflowMode && !fitContent_) rho = 0;
  if (rotation) *rotation = rho;
  const auto x0 = static_cast<float>(g.x0), y0 = static_cast<float>(g.y0), x1 = static_cast<float>(g.x1),
             y1 = static_cast<float>(g.y1);
  switch (rho) {
    case 90: return {0, 1, 1, 0, -y0, -x0};
    case 180: return {-1, 0, 0, 1, x1, -y0};
    case 270: return {0, -1, -1, 0, y1, x1};
    default: return {1, 0, 0, -1, -x0, y1};
  }
}

// Turns the page upright and moves its corner to the origin but keeps y growing upward, unlike the
// display matrix. The paging mode plays no part. At 90 on a 612 by 792 page, (0, 0) goes to (0,
// 612).
FloatMatrix PDFRenderer::getPageRotationMatrix(int32_t page) {
  const PageGeometry g = readPageGeometry(page);
  const auto x0 = static_cast<float>(g.x0), y0 = static_cast<float>(g.y0), x1 = static_cast<float>(g.x1),
             y1 = static_cast<float>(g.y1);
  switch (g.rotation) {
    case 90: return {0, -1, 1, 0, -y0, x1};
    case 180: return {-1, 0, 0, -1, x1, y1};
    case 270: return {0, 1, -1, 0, y1, -x0};
    default: return {1, 0, 0, 1, -x0, -y0};
  }
}

// Chains the steps from left to right: user space to display, then `source`, then the environment.
// With `applyMode` false the continuous layout's page offset and the reflow handling are both left
// out.
FloatMatrix PDFRenderer::getPageToDeviceMatrix(int32_t page, int32_t reference, const FloatMatrix& source,
                                               FloatMatrix* rotationOut, bool applyMode) {
  int32_t rho = 0;
  const FloatMatrix display = getPageDisplayMatrix(page, &rho);
  if (rotationOut) {
    const FloatMatrix& E = environment_;
    // The square root of the determinant's size is the environment's uniform scale, so {2, 0, 0,
    // 2} gives 2. A mirrored environment gives a positive scale too, and translation is dropped.
    const auto s = static_cast<float>(std::sqrt(std::fabs(static_cast<double>(E.a) * E.d - static_cast<double>(E.b) * E.c)));
    switch (rho) {
      case 90: *rotationOut = {0, -s, s, 0, 0, 0}; break;
      case 180: *rotationOut = {-s, 0, 0, -s, 0, 0}; break;
      case 270: *rotationOut = {0, s, -s, 0, 0, 0}; break;
      default: *rotationOut = {s, 0, 0, s, 0, 0}; break;
    }
  }
  if (applyMode && pagingMode_ == zqdoc::kReflowMode) {
    // Here the display matrix is returned alone, without `source` or the environment.
    if (!fitContent_) return display;
    return display.then(fitContentMatrix_).then(source).then(environment_);
  }
  if (!applyMode) return display.then(source).then(environment_);
  return display.then(getDisplayToDeviceMatrix(page, reference, source));
}

// In continuous mode the page is placed relative to `reference`, whose own offset is therefore
// zero. Other modes show no neighbouring pages and need no shift.
FloatMatrix PDFRenderer::getDisplayToDeviceMatrix(int32_t page, int32_t reference, const FloatMatrix& source) {
  if (pagingMode_ == zqdoc::kContinuousMode) {
    const double shift = pageTop(page) - (reference == 0 ? 0.0 : pageTop(reference));
    const double across = pageLeft(page) - pageLeft(reference);
    FloatMatrix shifted = source;
    // The offset is in display units, so it passes through the linear part of `source` first: at
    // scale 2, a page 810 lower moves by 1620.
    shifted.e = static_cast<float>(source.e + source.a * across + source.c * shift);
    shifted.f = static_cast<float>(source.f + source.b * across + source.d * shift);
    FloatMatrix t = shifted.then(environment_);
    // Rounds the page origin to a whole device pixel, halves upward, and leaves the scale alone.
    t.e = std::floor(t.e + 0.5f);
    t.f = std::floor(t.f + 0.5f);
    return t;
  }
  return source.then(environment_);
}

}  // namespace vellodoc
