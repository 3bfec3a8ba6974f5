#include "vellodoc/ExternalAnnotation.h"

#include "vellodoc/EventInterface.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/TrackedHeap.h"
#include "zq/DocumentProviders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace vellodoc {

ExternalAnnotation::ExternalAnnotation(zqdoc::DocumentClient* pageClient, zqdoc::RendererClient* pageRendererClient,
                                       PDFRenderer* hostRenderer, std::string url, std::string mimeType,
                                       int32_t playFlags)
    : pageClient_(pageClient),
      pageRendererClient_(pageRendererClient),
      hostRenderer_(hostRenderer),
      playFlags_(playFlags) {
  nestedDocument_ = zqdoc::createDocument(this, zq::String(mimeType));
  if (!nestedDocument_) return;
  url_ = std::move(url);
  mimeType_ = std::move(mimeType);
}

ExternalAnnotation::~ExternalAnnotation() {
  if (nestedRenderer_) nestedRenderer_->release();
  nestedRenderer_ = nullptr;
  if (nestedDocument_) nestedDocument_->release();
  nestedDocument_ = nullptr;
  kz4::tracked_free(data_);
}

void ExternalAnnotation::appendData(const uint8_t* bytes, size_t length) {
  if (length == 0) return;
  // Stream offsets are 32-bit; the engine's ceiling bounds what one clip may hold.
  const uint64_t limit = std::min<uint64_t>(kz4::memory_detail::memory_ceiling(), std::numeric_limits<uint32_t>::max());
  if (length > limit || length_ > limit - length) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
  const size_t needed = length_ + length;
  if (needed > capacity_) {
    // 1.5 times the old capacity and the piece, short of the limit.
    uint64_t grown = limit;
    const uint64_t sum = static_cast<uint64_t>(capacity_) + length;  // both at most the 32-bit limit
    if (sum <= limit) grown = std::min<uint64_t>(limit, sum + sum / 2);
    auto* block = static_cast<uint8_t*>(kz4::tracked_malloc_or_error(static_cast<size_t>(grown)));
    if (length_) std::memcpy(block, data_, length_);
    kz4::tracked_free(data_);
    data_ = block;
    capacity_ = static_cast<size_t>(grown);
  }
  std::memcpy(data_ + length_, bytes, length);
  length_ = needed;
}

void ExternalAnnotation::openNested() {
  if (nestedDocument_) nestedDocument_->setURL(zq::String(url_));
}

// --- Placement ---

void ExternalAnnotation::setRect(double x0, double y0, double x1, double y1) {
  const bool sameSize = x1 - x0 == x1_ - x0_ && y1 - y0 == y1_ - y0_;
  const bool moved = x0 != x0_ || y0 != y0_;
  x0_ = x0;
  y0_ = y0;
  x1_ = x1;
  y1_ = y1;
  if (sameSize) {
    if (moved && nestedRenderer_) applyEnvironmentMatrix();
    return;
  }
  fitToRect();
  if (nestedRenderer_) applyEnvironmentMatrix();
}

void ExternalAnnotation::fitToRect() {
  if (!nestedRenderer_) return;
  const double w = x1_ - x0_, h = y1_ - y0_;
  nestedRenderer_->setScreenSize(w, h);
  double naturalW = 0, naturalH = 0;
  nestedRenderer_->getNaturalSize(&naturalW, &naturalH, nullptr);
  naturalWidth_ = naturalW;
  naturalHeight_ = naturalH;
  // The scale follows every new rectangle, whether or not the nested page changed its size.
  const double s = std::min(w / naturalW, h / naturalH);
  if (!(std::isfinite(s) && s > 0)) return;
  scale_ = s;
  nestedRenderer_->setScreenSize(w / s, h / s);
}

void ExternalAnnotation::setBaseMatrix(const zqdoc::Matrix& matrix) {
  base_ = matrix;
  if (nestedRenderer_) applyEnvironmentMatrix();
}

void ExternalAnnotation::applyEnvironmentMatrix() {
  const zqdoc::Matrix& m = base_;
  const double s = scale_;
  zqdoc::Matrix e;
  e.a = m.a * s;
  e.b = m.b * s;
  e.c = m.c * s;
  e.d = m.d * s;
  e.e = m.e + x0_ * m.a + y0_ * m.c;
  e.f = m.f + x0_ * m.b + y0_ * m.d;
  nestedRenderer_->setEnvironmentMatrix(e);
}

void ExternalAnnotation::setPlayMode(int32_t hostMode) {
  int32_t value = playFlags_ | (hostMode & 8);
  if (!(hostMode & 1)) value &= ~1;
  if (!(hostMode & 2)) value &= ~2;
  if (nestedRenderer_) nestedRenderer_->setExternalAnnotationPlayMode(value);
}

// --- Painting and events ---

void ExternalAnnotation::paint(int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface) {
  if (!shown()) return;
  // Only the device pixels of the nested page inside the view: the host's page around it stays.
  const double w = std::min(x1_ - x0_, naturalWidth_ * scale_), h = std::min(y1_ - y0_, naturalHeight_ * scale_);
  const double xs[2] = {x0_, x0_ + w}, ys[2] = {y0_, y0_ + h};
  double dx0 = HUGE_VAL, dy0 = HUGE_VAL, dx1 = -HUGE_VAL, dy1 = -HUGE_VAL;
  for (double x : xs) {
    for (double y : ys) {
      const double dx = base_.a * x + base_.c * y + base_.e, dy = base_.b * x + base_.d * y + base_.f;
      dx0 = std::min(dx0, dx);
      dy0 = std::min(dy0, dy);
      dx1 = std::max(dx1, dx);
      dy1 = std::max(dy1, dy);
    }
  }
  if (!(std::isfinite(dx0) && std::isfinite(dy0) && std::isfinite(dx1) && std::isfinite(dy1))) return;
  const double cx0 = std::max<double>(xMin, std::round(dx0)), cy0 = std::max<double>(yMin, std::round(dy0));
  const double cx1 = std::min<double>(xMax, std::round(dx1)), cy1 = std::min<double>(yMax, std::round(dy1));
  if (!(cx0 < cx1 && cy0 < cy1)) return;
  nestedRenderer_->paint(static_cast<int>(cx0), static_cast<int>(cy0), static_cast<int>(cx1), static_cast<int>(cy1),
                         surface, zqdoc::kPaintPage | zqdoc::kPaintOverlay);
}

void ExternalAnnotation::forwardEvent(zqdoc::Event* event) {
  if (shown()) nestedRenderer_->handleEvent(event);
}

// --- The nested document's client ---

zqio::Stream* ExternalAnnotation::openResourceStream(const zq::String& url, uint32_t) {
  if (streamClient_ || url.isNull() || url.view() != url_) return nullptr;
  return this;
}

bool ExternalAnnotation::shouldContinuePainting(zqdoc::Surface* surface) {
  return !pageClient_ || pageClient_->shouldContinuePainting(surface);
}

bool ExternalAnnotation::shouldContinue(int kind) { return !pageClient_ || pageClient_->shouldContinue(kind); }

void ExternalAnnotation::documentStateChanged(int state) {
  nestedState_ = state;
  if (nestedRenderer_ || (state != 1 && state != 2) || !nestedDocument_) return;
  nestedRenderer_ = nestedDocument_->createRenderer(this);
  fitToRect();
  if (nestedRenderer_) applyEnvironmentMatrix();
  setPlayMode(hostRenderer_ ? hostRenderer_->getExternalAnnotationPlayMode() : 0);
}

void ExternalAnnotation::documentError(const zq::String& text) {
  if (pageClient_) pageClient_->documentError(text);
}

void ExternalAnnotation::errorListChanged() {
  if (pageClient_) pageClient_->errorListChanged();
}

void ExternalAnnotation::passwordNeeded() {
  if (nestedDocument_) nestedDocument_->setDocumentPassword(zq::String());
}

// --- The nested renderer's client ---

double ExternalAnnotation::getScreenDPI() { return pageRendererClient_ ? pageRendererClient_->getScreenDPI() : 72.0; }

void ExternalAnnotation::reportPointerState(const zqdoc::PointerState& state) {
  if (pageRendererClient_) pageRendererClient_->reportPointerState(state);
}

void ExternalAnnotation::reportError(const zq::String& text) {
  if (pageRendererClient_) pageRendererClient_->reportError(text);
}

// --- The stream ---

void ExternalAnnotation::requestInfo() {
  if (!streamClient_) return;
  streamClient_->totalLengthReady(static_cast<uint32_t>(length_));
  if (streamClient_) streamClient_->propertyReady(zq::String("Content-Type"), zq::String(mimeType_));
  if (streamClient_) streamClient_->propertiesReady();
}

void ExternalAnnotation::requestBytes(uint32_t offset, uint32_t length) {
  if (!streamClient_) return;
  const uint64_t end = std::min<uint64_t>(length_, static_cast<uint64_t>(offset) + length);
  const uint64_t start = std::min<uint64_t>(end, offset);
  const zq::TransientData view(data_ ? data_ + start : data_, static_cast<size_t>(end - start));
  streamClient_->bytesReady(static_cast<uint32_t>(start), view, end == length_);
}

}  // namespace vellodoc
