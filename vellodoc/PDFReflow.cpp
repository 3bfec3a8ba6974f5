// Reflow mode of the renderer: the current page laid out again in one column as wide as the
// screen and divided into screens, or shown as a fitted picture of its drawn content when its
// text cannot be reflowed.
#include "vellodoc/PDFReflow.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/RendererServices.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <cmath>

namespace vellodoc {

std::shared_ptr<const velloria::pdf::reflow::ReflowLayout> PDFRenderer::reflowLayout() {
  return reflowLayout(currentPage_);
}

FloatMatrix PDFRenderer::reflowLayoutToDeviceMatrix(int32_t page) {
  const FloatMatrix m = getPageToDeviceMatrix(page, currentPage_, navigation_, nullptr, true);
  const FloatMatrix linear{m.a, m.b, m.c, m.d, 0, -reflowOffset_};
  return linear.then(navigation_).then(environment_);
}

std::shared_ptr<const velloria::pdf::reflow::ReflowLayout> PDFRenderer::reflowLayout(int32_t page) {
  velloria::pdf::store::Store* store = document_->store();
  if (!store || !document_->ready() || !document_->caches())
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  if (!reflowCaches_) {
    reflowCaches_ = std::make_unique<ReflowCaches>();
    reflowCaches_->settings.caches = document_->caches();
    reflowCaches_->settings.structures = &reflowCaches_->structures;
  }
  const PageGeometry g = readPageGeometry(page);
  velloria::pdf::reflow::ReflowLayoutKey key;
  key.page = page;
  key.width = reflowWidth_;
  key.rotation = g.rotation;
  key.screenHeight = reflowStep_;
  key.screenOverlap = reflowStep_;
  return velloria::pdf::reflow::GetReflowLayout(reflowCaches_->layouts, key,
                                                {&reflowCaches_->settings, &reflowCaches_->geometry});
}

void PDFRenderer::updateReflowPageUnitInfo() {
  reflowWidth_ = static_cast<float>(screenWidth_);
  reflowStep_ = static_cast<float>(screenHeight_);
  try {
    EngineEntry entry;
    const std::shared_ptr<const velloria::pdf::reflow::ReflowLayout> layout = reflowLayout();
    fitContent_ = layout->usedFallback();
    reflowHeight_ = layout->totalHeight();
    if (!fitContent_) return;
    // The drawn content in display space (the page's own rotation applies to a fitted picture).
    float bounds[4];
    velloria::pdf::render::GetPageContentBounds(bounds, *document_->record(), currentPage_);
    const FloatMatrix D = getPageDisplayMatrix(currentPage_);
    if (!drawnContentBounds(bounds)) {
      // Nothing drawn: the whole page is the picture.
      const PageGeometry g = readPageGeometry(currentPage_);
      bounds[0] = static_cast<float>(g.x0);
      bounds[1] = static_cast<float>(g.y0);
      bounds[2] = static_cast<float>(g.x1);
      bounds[3] = static_cast<float>(g.y1);
    }
    float X0 = 3.4028235e38f, Y0 = 3.4028235e38f, X1 = -3.4028235e38f, Y1 = -3.4028235e38f;
    for (int corner = 0; corner < 4; ++corner) {
      const float x = bounds[(corner & 1) ? 2 : 0], y = bounds[(corner & 2) ? 3 : 1];
      const float dx = D.a * x + D.c * y + D.e, dy = D.b * x + D.d * y + D.f;
      X0 = std::min(X0, dx);
      Y0 = std::min(Y0, dy);
      X1 = std::max(X1, dx);
      Y1 = std::max(Y1, dy);
    }
    // A margin of one point on each side; the content is centred where there is room to spare.
    const float W = X1 - X0 + 2, H = Y1 - Y0 + 2;
    const float sx = reflowWidth_ / W, sy = reflowStep_ / H;
    FloatMatrix F;
    if (sx < sy) {
      const float z = sx;
      F = {z, 0, 0, z, z * (1 - X0), z * (1 - Y0) + (reflowStep_ - z * H) / 2};
    } else {
      const float z = sy;
      F = {z, 0, 0, z, z * (1 - X0) + (reflowWidth_ - z * W) / 2, z * (1 - Y0)};
    }
    if (!std::isfinite(F.a) || !std::isfinite(F.e) || !std::isfinite(F.f) || !(F.a > 0))
      velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
    fitContentMatrix_ = F;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::updateReflowPageUnitInfo", kError, nullptr);
  }
}

void PDFRenderer::replaceReflowAnchor() {
  zqdoc::Location* anchor = getScreenBeginning();
  if (reflowAnchor_) reflowAnchor_->release();
  reflowAnchor_ = anchor;
}

void PDFRenderer::returnToReflowAnchor() {
  if (fitContent_ || !reflowAnchor_) return;
  auto* anchor = dynamic_cast<PDFLocation*>(reflowAnchor_);
  if (!anchor) return;
  if (anchor->kind() == PDFLocation::kContent) {
    // The screen that shows the anchor's character; a copy, as a page change replaces the anchor.
    PDFLocation* copy = PDFLocation::makeContent(document_, anchor->contentPoint());
    navigateToLocation(copy, 0, false);
    copy->release();
    return;
  }
  if (anchor->page() != currentPage_) {
    setAndCheckCurrentPage(anchor->page());
    return;
  }
  // The page's own anchor: the reading position stays on the page, on its last screen at most.
  if (reflowHeight_ > 0 && reflowStep_ > 0 && reflowOffset_ >= reflowHeight_) {
    const auto screens = static_cast<int32_t>(std::ceil(reflowHeight_ / reflowStep_));
    reflowOffset_ = reflowStep_ * static_cast<float>(std::max(screens - 1, 0));
  }
}

}  // namespace vellodoc
