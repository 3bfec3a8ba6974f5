// Painting: device rectangles of the view drawn into the host's surfaces. A paint attempt checks
// the surface's pixels out, builds a raster destination and the page group over them, draws the
// page content and the overlay of comments and form items, dithers gray pixels and checks the
// pixels back in. A GPU surface whose drawing fails is painted again on the CPU and uploaded.
#include "vellodoc/PDFPaint.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/FieldPaintHooks.h"
#include "vellodoc/GrayDither.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PaintOverlay.h"
#include "vellodoc/PDFReflow.h"
#include "vellodoc/ReflowPlacements.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuRenderContext.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/imaging_model/AcceleratedTransparencyGroup.h"
#include "velloria/imaging_model/TransparencyBackdrop.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/pdf/render/AnnotationDrawing.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/PageBackdrop.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/Logging.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vellodoc {

namespace render = velloria::pdf::render;
namespace im = velloria::imaging_model;

namespace {

// GL enums of the fallback upload: the pixels are B, G, R, X bytes, uploaded as they are.
constexpr int32_t kGlNearest = 0x2600;
constexpr int32_t kGlClampToEdge = 0x812F;
constexpr int32_t kGlBgraExt = 0x80E1;

}  // namespace

render::Matrix engineMatrix(const FloatMatrix& m) { return render::Matrix{m.a, m.b, m.c, m.d, m.e, m.f}; }

PDFPaintClient::PDFPaintClient(PDFDocument* document, PDFRenderer* renderer, zqdoc::Surface* surface,
                               gpu::gpuRenderContext* context)
    : document_(document), renderer_(renderer), surface_(surface), context_(context) {}

PDFPaintClient::PDFPaintClient(PDFDocument* document, PDFRenderer* renderer, zqdoc::Surface* surface,
                               gpu::gpuRenderContext* context, ProgressClock clock)
    : PaintClient(std::move(clock)), document_(document), renderer_(renderer), surface_(surface), context_(context) {}

bool PDFPaintClient::WantsPartialResult() {
  zqdoc::RendererClient* client = renderer_->client();
  return client && client->getProgressiveTileSize() == 1;
}

void PDFPaintClient::ShowPartialResult() {
  if (context_) context_->finishPage(true);
  if (zqdoc::RendererClient* client = renderer_->client()) client->blitIntermediateSurface(surface_);
}

bool PDFPaintClient::MayContinue() {
  zqdoc::DocumentClient* client = document_->client();
  return !client || client->shouldContinuePainting(surface_);
}

void PDFPaintClient::DrawingFinished(const velloria::error* error) {
  if (!error) return;
  if (error->Is("VelloDoc", 2)) {
    velloria::LogFlow("DrawingFinished : set abort rendering status");
    // The page and then its overlay may both stop: the host hears of it once per paint.
    if (!incompleteReported_) {
      incompleteReported_ = true;
      if (zqdoc::RendererClient* client = renderer_->client()) client->reportPaintIncomplete();
    }
  }
  document_->reportEngineError(renderer_, "PDFPaintClient::DrawingFinished", *error, kError, nullptr);
}

// --- The paint entries ---

bool PDFRenderer::paint(int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface, int flags) {
  try {
    velloria::SharedApplicationContext();
    return paintWithFallback(xMin, yMin, xMax, yMax, surface, currentPage_, currentPage_, navigation_, flags);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::paint", kError, nullptr);
    return false;
  }
}

bool PDFRenderer::paint(const zqdoc::Matrix& matrix, int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface,
                        int page) {
  return paint(matrix, xMin, yMin, xMax, yMax, surface, page, zqdoc::kPaintPage | zqdoc::kPaintOverlay);
}

bool PDFRenderer::paint(const zqdoc::Matrix& matrix, int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface,
                        int page, int flags) {
  try {
    velloria::SharedApplicationContext();
    FloatMatrix converted;
    int32_t shown = 0;
    // A matrix that cannot be inverted shows nothing: nothing is painted.
    if (!computePageMatrix(matrix, &converted, &shown)) return false;
    return paintWithFallback(xMin, yMin, xMax, yMax, surface, page < 0 ? shown : page, shown, converted, flags);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::paint", kError, nullptr);
    return false;
  }
}

bool PDFRenderer::hasOverlayContent(const zqdoc::Matrix& matrix, int xMin, int yMin, int xMax, int yMax, int page,
                                    int flags) {
  try {
    velloria::SharedApplicationContext();
    FloatMatrix converted;
    int32_t shown = 0;
    if (!computePageMatrix(matrix, &converted, &shown)) return false;
    return hasOverlayContentInternal(converted, shown, xMin, yMin, xMax, yMax, page < 0 ? shown : page, flags);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::hasOverlayContent", kError, nullptr);
    return false;
  }
}

bool PDFRenderer::computePageMatrix(const zqdoc::Matrix& m, FloatMatrix* out, int32_t* page) {
  const double det = m.a * m.d - m.b * m.c;
  if (!(std::fabs(det) >= 1e-20)) {
    reportInternalError("PDFRenderer::computePageMatrix", kError);
    *page = 0;
    return false;
  }
  *out = FloatMatrix{static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                     static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f)};
  *page = currentPage_;
  if (pagingMode_ == zqdoc::kContinuousMode) {
    const double y = (-m.f * m.a - m.b * (screenWidth_ / 2 - m.e)) / det;
    *page = pageAtContinuousY(y);
    const double top = pageTop(*page), left = pageLeft(*page);
    out->e = static_cast<float>(m.e + left * m.a + top * m.c);
    out->f = static_cast<float>(m.f + left * m.b + top * m.d);
  }
  return true;
}

// --- Fallback from the GPU to the CPU ---

bool PDFRenderer::paintWithFallback(int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface, int32_t page,
                                    int32_t matrixPage, const FloatMatrix& matrix, int flags) {
  if (!surface) {
    reportInternalError("PDFRenderer::paint", kWarning);
    return false;
  }
  EngineEntry entry;
  // The pages of the record check: the one page, or those the rectangle shows of the column.
  int32_t first = 0, end = 0;
  getVisiblePageRange(xMin, yMin, xMax, yMax, &first, &end,
                      pagingMode_ == zqdoc::kContinuousMode ? matrixPage : page, matrix);
  gpu::gpuRenderContext* context = nullptr;
  if (surface->getSurfaceKind() == zqdoc::kGpuSurface) context = surface->acquireGpuRenderContext();

  bool result = false;
  bool fallback = false;
  if (context) {
    // A page that failed on the GPU before goes to the CPU without another failing attempt.
    for (int32_t p = first; p < end; ++p) {
      const uint8_t gpuFlags = document_->gpuFlags(p);
      if (((flags & zqdoc::kPaintPage) && !(gpuFlags & kGpuPageContent)) ||
          ((flags & zqdoc::kPaintOverlay) && !(gpuFlags & kGpuOverlay))) {
        fallback = true;
        result = true;
        break;
      }
    }
  }
  if (!fallback) result = doPaintInternal(xMin, yMin, xMax, yMax, surface, context, page, matrixPage, matrix, flags, &fallback);

  if (fallback && context) {
    zqdoc::Surface* cpu = nullptr;
    uint8_t* pixels = nullptr;
    try {
      // A page repaint starts from nothing; an overlay or highlight repaint from the current pixels.
      const bool copyContents = (flags & zqdoc::kPaintPage) ? false
                                : (flags & zqdoc::kPaintHighlights) ? true
                                                                    : (flags & zqdoc::kPaintOverlay) != 0;
      cpu = surface->createCompatibleSurface(zqdoc::kMemorySurface, copyContents);
      // Without a memory surface the CPU cannot repaint: the GPU attempt's result stands.
      if (cpu) {
        bool again = false;
        const bool repainted =
            doPaintInternal(xMin, yMin, xMax, yMax, cpu, nullptr, page, matrixPage, matrix, flags, &again);
        gpu::gpuFramebuffer* target = context->getOutputFrameBuffer();
        gpu::gpuTexture2D* targetTexture = target ? target->GetTexture() : nullptr;
        if (!targetTexture) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
        const int32_t w = targetTexture->GetWidth(), h = targetTexture->GetHeight();
        size_t rowBytes = 0;
        pixels = cpu->checkOut(0, 0, w, h, &rowBytes);
        if (pixels && w > 0 && h > 0) {
          // The texture takes rows without padding.
          std::vector<uint8_t> packed;
          const uint8_t* upload = pixels;
          const size_t tight = static_cast<size_t>(w) * 4;
          if (rowBytes != tight) {
            packed.resize(tight * static_cast<size_t>(h));
            for (int32_t y = 0; y < h; ++y)
              std::memcpy(packed.data() + tight * static_cast<size_t>(y), pixels + rowBytes * static_cast<size_t>(y), tight);
            upload = packed.data();
          }
          // B, G, R, X bytes in one format on both sides: a pair OpenGL ES 2 accepts.
          gpu::gpuTexture2D texture(w, h, kGlNearest, kGlNearest, kGlClampToEdge, kGlClampToEdge, kGlBgraExt, kGlBgraExt,
                                    upload);
          context->drawTextureQuad(texture, *target, 0, 0, static_cast<float>(w), static_cast<float>(h), 0, 0,
                                   static_cast<float>(w), static_cast<float>(h), context->isNightMode());
          target->ClearAlpha();
        }
        result = repainted;
      }
    } catch (...) {
      document_->reportCurrentException(this, "PDFRenderer::paint", kError, nullptr);
    }
    if (cpu) {
      cpu->checkIn(pixels);
      delete cpu;
    }
  }
  if (context) surface->releaseGpuRenderContext(context);
  return result;
}

// --- One paint attempt ---

bool PDFRenderer::doPaintInternal(int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface,
                                  gpu::gpuRenderContext* context, int32_t page, int32_t matrixPage,
                                  const FloatMatrix& matrix, int flags, bool* fallbackTriggered) {
  velloria::LogFlow("doPaintInternal : page %d paintmode %d", page, flags);
  const int64_t width = static_cast<int64_t>(xMax) - xMin, height = static_cast<int64_t>(yMax) - yMin;
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) {
    reportInternalError("PDFRenderer::paint", kWarning);
    return false;
  }
  velloria::ThreadLocalStoreScope threadStore;
  velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
  velloria::TransientHeapMark mark(heap);
  const int layout = surface->getPixelLayout();
  const int kind = surface->getSurfaceKind();
  uint8_t* pixels = nullptr;
  size_t rowBytes = 0;
  if (kind == zqdoc::kMemorySurface) {
    pixels = surface->checkOut(xMin, yMin, xMax, yMax, &rowBytes);
    if (!pixels) {
      reportInternalError("PDFRenderer::paint", kWarning);
      return false;
    }
  } else if (kind != zqdoc::kGpuSurface || !context) {
    // A GPU surface without a render context, or a kind no host makes.
    reportInternalError("PDFRenderer::paint", kWarning);
    return false;
  }
  if (gpu::gpuDrawState* state = context ? context->getDrawState() : nullptr) {
    // Glyphs and image tiles stay on the GPU from one paint of the document to the next.
    state->glyphTextureCache = &document_->gpuGlyphTextures();
    state->imageTextureCache = &document_->gpuImageTextures();
  }

  bool drawn = false;
  // The page being drawn, and whether a GPU failure is its overlay's: one while highlights are
  // drawn, or while the frame of a paint with highlights or drawn overlay content is finished; any
  // other is the page content's.
  PDFPaintClient client(document_, this, surface, context);
  client.setGpuStage(page, false);
  try {
    if (rowBytes > UINT32_MAX) velloria::ThrowRuntimeError(velloria::kVellorRuntimeLimitErr);
    PaintTarget target{pixels, static_cast<uint32_t>(rowBytes), layout, xMin, yMin, static_cast<int32_t>(width),
                       static_cast<int32_t>(height), context};
    if (context && (flags & zqdoc::kPaintNested) && showsNestedView()) {
      // Nested pages paint into memory pixels: the CPU repaint draws them over the page.
      client.setGpuStage(page, !(flags & zqdoc::kPaintPage));
      throw gpu::GLES2UnimplementedException("PDFRenderer - nested documents on the GPU");
    }
    if (pagingMode_ == zqdoc::kContinuousMode) {
      int32_t first = 0, end = 0;
      getVisiblePageRange(xMin, yMin, xMax, yMax, &first, &end, matrixPage, matrix);
      paintContinuous(target, client, first, end, matrixPage, matrix, flags, drawn);
    } else if (pagingMode_ == zqdoc::kReflowMode && !fitContent_) {
      paintReflow(target, client, flags, drawn);
    } else {
      paintSinglePage(target, client, page, matrixPage, matrix, flags, drawn);
    }
    // A GPU target has drawn its highlights into each page's group, and finished each page.
    if (!context && (flags & zqdoc::kPaintHighlights)) {
      int32_t first = page, end = page + 1;
      if (pagingMode_ == zqdoc::kContinuousMode) getVisiblePageRange(xMin, yMin, xMax, yMax, &first, &end, matrixPage, matrix);
      if (paintHighlights(target, first, end, matrixPage, matrix)) drawn = true;
    }
  } catch (const gpu::GLES2UnimplementedException& e) {
    const int32_t failed = client.gpuPage();
    const bool overlayStage = client.gpuOverlayStage();
    std::string message = "CPU fallback triggered for page ";
    message += std::to_string(static_cast<int64_t>(failed) + 1);
    message += " (";
    message += overlayStage ? "overlay" : "page";
    message += " fallback) due to - ";
    message += e.what();
    message += ".";
    velloria::LogPerfTest("%s", message.c_str());
    if (client_) client_->reportGpuFallback(failed, e.what(), message);
    if (overlayStage) {
      document_->markOverlayGpuFailure(failed);
    } else {
      document_->markPageGpuFailure(failed);
    }
    if (fallbackTriggered) *fallbackTriggered = true;
  } catch (const velloria::ThreadTerminationException&) {
    surface->checkIn(pixels);
    throw;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::paint", kError, nullptr);
  }
  if (layout == render::kPixelFormatL && pixels && rowBytes <= INT_MAX) {
    ditherGrayRows(pixels, xMin, yMin, static_cast<int>(width), static_cast<int>(height), static_cast<int>(rowBytes),
                   surface->getTransferTable(0), surface->getDitherMode(0));
  }
  surface->checkIn(pixels);
  // Nested documents of external annotations paint over the page, each in its own rectangle, as
  // this paint places the current page (the reflowed column shows no annotations).
  const bool reflowed = pagingMode_ == zqdoc::kReflowMode && !fitContent_;
  if ((flags & zqdoc::kPaintNested) && kind == zqdoc::kMemorySurface && !reflowed && showsNestedView()) {
    try {
      int32_t first = page, end = page + 1;
      if (pagingMode_ == zqdoc::kContinuousMode) getVisiblePageRange(xMin, yMin, xMax, yMax, &first, &end, matrixPage, matrix);
      if (currentPage_ >= first && currentPage_ < end) {
        const FloatMatrix m = getDisplayToDeviceMatrix(currentPage_, matrixPage, matrix);
        paintExternalAnnotations(xMin, yMin, xMax, yMax, surface, zqdoc::Matrix{m.a, m.b, m.c, m.d, m.e, m.f});
      }
    } catch (...) {
      document_->reportCurrentException(this, "PDFRenderer::paint", kError, nullptr);
    }
  }
  return drawn;
}

// --- Single-page painting ---

im::TransparencyGroup* PDFRenderer::paintPageInto(const PaintTarget& target, PDFPaintClient& client, int32_t page,
                                                  const FloatMatrix& pageMatrix, int flags, bool overlay, bool& drawn,
                                                  const std::vector<render::PlacedContentRange>* placements) {
  render::DocumentRecord* record = document_->record();
  if (!record) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
  render::Matrix m = engineMatrix(pageMatrix);
  im::TransparencyGroup* group = nullptr;
  if (target.context) {
    // The group's origin is the rectangle's corner; the target is the rectangle of the context's
    // output. An overlay-only paint starts from what the context's target holds.
    const im::DeviceRegion region = im::DeviceRegion::FromRect({0, 0, target.width, target.height});
    velloria::color::ColorSpaceRef space = velloria::color::GetUnmanagedColorSpace(record->caches().deviceSpaces(), 1);
    im::TransparencyBackdrop* backdrop = (flags & zqdoc::kPaintPage) && !(playMode_ & 16)
                                             ? static_cast<im::TransparencyBackdrop*>(heap.New<render::PageBackdrop>(space))
                                             : im::MakeIsolatedBackdrop(heap, space);
    // The destination keeps the address of the context for as long as the heap holds it.
    gpu::gpuRenderContext** context = heap.New<gpu::gpuRenderContext*>(target.context);
    group = &render::MakeAcceleratedPageGroup(context, region, space, backdrop);
    target.context->updateTarget({target.xMin, target.yMin, target.xMin + target.width, target.yMin + target.height});
    m.e -= static_cast<float>(target.xMin);
    m.f -= static_cast<float>(target.yMin);
  } else {
    const im::DeviceRegion region = target.region();
    auto* destination = heap.New<render::RasterDestinationCPU>(static_cast<uint32_t>(target.layout), target.pixels,
                                                               target.rowBytes, region, false);
    velloria::color::ColorSpaceRef space =
        velloria::color::GetUnmanagedColorSpace(record->caches().deviceSpaces(), destination->color_model);
    im::TransparencyBackdrop* backdrop = makePaintBackdrop(flags, playMode_, *destination, space);
    group = heap.New<im::SimpleTransparencyGroup>(space, region, destination->GetPlanes(),
                                                  destination->GetPixelLayout(), backdrop, true, false);
  }
  if (placements) {
    if (flags & zqdoc::kPaintPage)
      render::DrawPagePlaced(&client, *record, render::kPixelsGreekingThreshold, page, m, *group, *placements);
    return group;
  }
  if (flags & zqdoc::kPaintPage) render::DrawPage(&client, *record, render::kPixelsGreekingThreshold, page, m, *group);
  if (!overlay) return group;
  std::vector<velloria::pdf::store::Dictionary> annotations;
  document_->commentManager()->collectOverlayAnnotations(annotations, page, flags);
  if (!annotations.empty()) {
    render::AnnotationPaint paint;
    paint.client = &client;
    paint.record = record;
    paint.greekingThreshold = render::kPixelsGreekingThreshold;
    paint.pageIndex = page;
    paint.annotationSpace = render::AnnotationSpaceMatrix(m);
    paint.page = m;
    // Widgets show their field's temporary appearance and the manager's outline colours.
    FieldPaintHooks fields(*document_->fieldManager());
    paint.fields = &fields;
    render::DrawAnnotationList(paint, *group, &annotations);
    drawn = true;
  }
  const std::vector<FieldOverlayItem> items = document_->fieldManager()->overlayItems(page);
  if (!items.empty()) {
    drawFormOverlayItems(items, *group, m);
    drawn = true;
  }
  return group;
}

void PDFRenderer::finishGpuPage(const PaintTarget& target, PDFPaintClient& client, im::TransparencyGroup& group,
                                int32_t page, int32_t matrixPage, const FloatMatrix& matrix, int flags, bool& drawn) {
  if (flags & zqdoc::kPaintHighlights) {
    client.setGpuStage(page, true);
    if (paintHighlights(group, target, page, matrixPage, matrix)) drawn = true;
  }
  client.setGpuStage(page, (flags & zqdoc::kPaintHighlights) || drawn);
  target.context->getDrawState()->Flush();
  target.context->finishPage((flags & zqdoc::kPaintPage) != 0);
  client.setGpuStage(page, false);
}

void PDFRenderer::paintSinglePage(const PaintTarget& target, PDFPaintClient& client, int32_t page, int32_t matrixPage,
                                  const FloatMatrix& matrix, int flags, bool& drawn) {
  const FloatMatrix pageMatrix = getPageToDeviceMatrix(page, matrixPage, matrix, nullptr, true);
  const bool overlay = (flags & zqdoc::kPaintOverlay) &&
                       hasOverlayContentInternal(matrix, matrixPage, target.xMin, target.yMin,
                                                 target.xMin + target.width, target.yMin + target.height, page,
                                                 zqdoc::kPaintOverlay);
  im::TransparencyGroup* group = paintPageInto(target, client, page, pageMatrix, flags, overlay, drawn);
  if (target.context && group) finishGpuPage(target, client, *group, page, matrixPage, matrix, flags, drawn);
}

// --- Reflow painting ---

void PDFRenderer::paintReflow(const PaintTarget& target, PDFPaintClient& client, int flags, bool& drawn) {
  // The reflowed text is drawn into memory pixels: a GPU surface takes the CPU repaint.
  if (target.context) throw gpu::GLES2UnimplementedException("PDFRenderer - reflowed pages on the GPU");
  if (!(flags & zqdoc::kPaintPage)) return;
  const std::shared_ptr<const velloria::pdf::reflow::ReflowLayout> layout = reflowLayout(currentPage_);
  ReflowCaches& caches = *reflowCaches_;
  if (caches.placedLayout != layout) {
    caches.placedLayout = nullptr;
    caches.placements = buildReflowPlacements(*document_, currentPage_, *layout);
    caches.placedLayout = layout;
  }
  // The renderer's own screen of the layout, whatever matrix the paint was given.
  const FloatMatrix m = reflowLayoutToDeviceMatrix(currentPage_);
  paintPageInto(target, client, currentPage_, m, zqdoc::kPaintPage, false, drawn, &caches.placements);
}

// --- The overlay test ---

bool PDFRenderer::hasOverlayContentInternal(const FloatMatrix& matrix, int32_t matrixPage, int xMin, int yMin, int xMax,
                                            int yMax, int32_t page, int flags) {
  if (page < 0 || !(flags & zqdoc::kPaintOverlay)) return false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!convertPointFromDeviceSpaceToDocumentSpaceInternal(xMin, yMin, &x0, &y0, page, matrixPage, matrix)) return false;
  if (!convertPointFromDeviceSpaceToDocumentSpaceInternal(xMax, yMax, &x1, &y1, page, matrixPage, matrix)) return false;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const float rect[4] = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
  if (document_->commentManager()->hasOverlayAnnotationInRect(page, rect[0], rect[1], rect[2], rect[3])) return true;
  return document_->fieldManager()->overlayMeets(page, rect);
}

bool PDFRenderer::convertPointFromDeviceSpaceToDocumentSpaceInternal(double x, double y, double* outX, double* outY,
                                                                     int32_t page, int32_t matrixPage,
                                                                     const FloatMatrix& matrix) {
  try {
    const FloatMatrix m = getPageToDeviceMatrix(page, matrixPage, matrix, nullptr, true);
    im::Matrix inverse;
    if (!im::InvertMatrix(inverse, engineMatrix(m))) return false;
    *outX = inverse.a * x + inverse.c * y + inverse.e;
    *outY = inverse.b * x + inverse.d * y + inverse.f;
    return true;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::convertPointFromDeviceSpaceToDocumentSpaceInternal", kError,
                                      nullptr);
    return false;
  }
}

}  // namespace vellodoc
