/*
 * Builds the surface a page paint composites onto, draws form field overlays into it, and finds
 * the annotations a page's overlay consists of. The backdrops are made in the thread's transient
 * heap and handed to the caller, while the form items are drawn straight into a group the caller
 * owns. Both annotation questions, which ones to draw and whether a rectangle may hold one, go
 * through the same walk of /Annots and leave out the annotation being edited. The rectangle
 * question is answered from a reading cached per page, so repeated questions about an unchanged
 * page need not walk it again.
 */
#include "vellodoc/PaintOverlay.h"

#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/RendererInterface.h"
#include "velloria/imaging_model/BlendOperations.h"
#include "velloria/imaging_model/Blender.h"
#include "velloria/imaging_model/TransparencyBackdrop.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/AnnotationDrawing.h"
#include "velloria/pdf/render/PageBackdrop.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/pdf/render/RendererServices.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace vellodoc {

namespace store = velloria::pdf::store;
namespace render = velloria::pdf::render;
namespace im = velloria::imaging_model;

im::TransparencyBackdrop* makeDestinationRasterSource(const render::RasterDestination& destination,
                                                      velloria::color::ColorSpaceRef space) {
  return velloria::CurrentTransientHeap().New<im::RasterSourceBackdrop>(std::move(space), destination.GetPlanes());
}

im::TransparencyBackdrop* makePaintBackdrop(int flags, int32_t renderingOptions,
                                            const render::RasterDestination& destination,
                                            velloria::color::ColorSpaceRef space) {
  // No heap mark is taken here: the returned backdrop lives in this heap and has to outlast the
  // call.
  velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
  // This test comes first, so bit 16 counts only when the page itself is painted. Flags 2 with
  // options 16 still read the destination's pixels, flags 3 with options 16 give the isolated
  // backdrop, and flags 3 with options 0 give the page backdrop.
  if (!(flags & zqdoc::kPaintPage)) return makeDestinationRasterSource(destination, std::move(space));
  if (renderingOptions & 16) return im::MakeIsolatedBackdrop(heap, std::move(space));
  return heap.New<render::PageBackdrop>(std::move(space));
}

void drawFormOverlayItems(const std::vector<FieldOverlayItem>& items, im::TransparencyGroup& group,
                          const im::Matrix& matrix) {
  velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
  // Taken before the blender and the coverage painters are allocated, so that the mark covers
  // them.
  velloria::TransientHeapMark mark(heap);
  const im::DeviceRegion region = group.bounds();
  // A field's tint multiplies what is under it: the value and the marks its appearance draws stay
  // readable through it, and white turns into the tint.
  const im::Blender* tint = im::MakeBlender(im::kBlendMultiply, heap);
  for (const FieldOverlayItem& item : items) {
    // The colour is 0xRRGGBB and higher bits are masked off: 0xFF8000 gives r = 1, g = 128/255
    // (about 0.5) and b = 0.
    const float r = static_cast<float>((item.color >> 16) & 0xFF) / 255.0f;
    const float g = static_cast<float>((item.color >> 8) & 0xFF) / 255.0f;
    const float b = static_cast<float>(item.color & 0xFF) / 255.0f;
    if (item.fill) {
      // The item holds two corners but the path wants an origin and a size: {10, 20, 110, 50}
      // becomes 10, 20, 100, 30.
      const std::vector<im::PathPoint> path =
          render::MakeRectanglePath(item.rect[0], item.rect[1], item.rect[2] - item.rect[0], item.rect[3] - item.rect[1]);
      // A null coverage leaves this item undrawn and the loop goes on to the next.
      if (im::RasterPainter* coverage = render::MakeFillCoverage(region, path, matrix))
        render::FillRectWithColor(region, group, coverage, r, g, b, tint);
    } else {
      // The outline takes the corners as they are, and is drawn without the multiply tint that
      // fills use.
      const float rect[4] = {item.rect[0], item.rect[1], item.rect[2], item.rect[3]};
      render::StrokeRectangle(rect, render::StrokeParams{}, r, g, b, group, matrix);
    }
  }
}

namespace {

// The page's /Annots walked in order: each element that resolves to a dictionary is handed to
// `take`; an element that is not one is skipped, so that it cannot hide the page's other comments.
// `take` answers false to stop the walk.
template <class Take>
void forEachAnnotation(const store::Dictionary& page, Take&& take) {
  const store::Object annots = page.Get("Annots");
  // A page without /Annots has nothing to walk, while any other value that is not an array counts
  // as corrupt and ends the whole question with an error.
  if (annots.IsNull()) return;
  if (!annots.IsArray()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  for (store::ArrayCursor cursor(annots.AsArray()); !cursor.AtEnd(); cursor.Next()) {
    store::Object element;
    // Only fetching the element is guarded. An error thrown by `take` passes through, so a
    // callback that wants to survive a corrupt annotation needs its own try block.
    try {
      element = cursor.Get();
    } catch (const velloria::error& e) {
      if (e.code != velloria::kVellorRuntimeCorruptDataErr) throw;
      continue;
    }
    if (!element.IsDictionary()) continue;
    if (!take(element.AsDictionary())) return;
  }
}

// Needs the Print bit (4) set and the Hidden bit (2) clear: F = 4 passes, F = 6 does not, and a
// missing F counts as 0 and fails. Links are left out whatever their flags.
bool takenForPrint(const store::Dictionary& annot) {
  const store::Object f = annot.Get("F");
  const int32_t flags = f.IsNumber() ? static_cast<int32_t>(f.NumberValue()) : 0;
  if (!(flags & 4) || (flags & 2)) return false;
  const store::Object subtype = annot.Get("Subtype");
  return !(subtype.IsName() && subtype.NameValue() == "Link");
}

}  // namespace

bool PDFCommentManager::isBeingEdited(const store::Dictionary& annotation) const {
  const auto* edited = dynamic_cast<const PDFComment*>(editingComment);
  // The cast gives null when nothing is being edited or the edited object is no PDFComment, and
  // then no annotation matches.
  return edited && edited->annotation().sameAnnotation(AnnotationHandle{annotation});
}

void PDFCommentManager::collectOverlayAnnotations(std::vector<store::Dictionary>& list, int32_t page, int flags) {
  store::Store* s = document_->store();
  if (!s) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  const store::Dictionary pageDict = velloria::pdf::document::GetPageDictionary(*s, page);
  forEachAnnotation(pageDict, [&](const store::Dictionary& annot) {
    if (isBeingEdited(annot)) return true;
    // The print test applies only under this flag. Visibility and position are not looked at here,
    // so the list may hold annotations that readOverlay would drop.
    if ((flags & zqdoc::kPaintPrintSelection) && !takenForPrint(annot)) return true;
    // Grows in steps of 11: an empty list asks for room for 11, a full list of 11 for 22.
    if (list.size() == list.capacity()) list.reserve(list.size() + 11);
    list.push_back(annot);
    return true;
  });
}

PDFCommentManager::OverlayReading PDFCommentManager::readOverlay(const store::Dictionary& pageDict) {
  OverlayReading reading;
  forEachAnnotation(pageDict, [&](const store::Dictionary& annot) {
    if (isBeingEdited(annot)) return true;
    try {
      // Tested before the flags and the appearance, so that an invisible annotation cannot set
      // `anywhere` for the page.
      if (!render::IsAnnotationVisible(annot)) return true;
      // An appearance is mapped onto the rectangle; the built-in painters draw from other entries
      // (quadrilaterals, ink paths) that a rectangle written carelessly need not hold, and an
      // annotation that keeps its size at every zoom reaches past its rectangle too.
      const store::Object f = annot.Get("F");
      const int32_t annotFlags = f.IsNumber() ? static_cast<int32_t>(f.NumberValue()) : 0;
      if ((annotFlags & (render::kAnnotNoZoom | render::kAnnotNoRotate)) || !annot.Get("AP").IsDictionary()) {
        // No rectangle is recorded, because none would bound the drawing; from here on the reading
        // answers yes for every rectangle of the page.
        reading.anywhere = true;
        return true;
      }
      float rect[4];
      render::ReadRect(annot, "Rect", rect);
      reading.rects.push_back({rect[0], rect[1], rect[2], rect[3]});
    } catch (const velloria::error& e) {
      // A corrupt annotation is not drawn either.
      if (e.code != velloria::kVellorRuntimeCorruptDataErr) throw;
    }
    return true;
  });
  return reading;
}

bool PDFCommentManager::hasOverlayAnnotationInRect(int32_t page, float x0, float y0, float x1, float y1) {
  store::Store* s = document_->store();
  if (!s) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  // The change count is read before the page is. The edited comment is the stamp because
  // readOverlay leaves that annotation out, so starting or ending an edit must give a new reading
  // even when the store has not changed. The shared pointer keeps the reading alive if another
  // thread clears the cache meanwhile.
  const auto reading = overlayReadings_.get(page, s->change_count(), editingComment, [&] {
    return readOverlay(velloria::pdf::document::GetPageDictionary(*s, page));
  });
  if (reading->anywhere) return true;
  // Edges that touch count as overlap: a rectangle spanning x 0 to 10 meets a query spanning 10 to
  // 20. Both need their lesser coordinates first.
  for (const std::array<float, 4>& rect : reading->rects)
    if (rect[0] <= x1 && x0 <= rect[2] && rect[1] <= y1 && y0 <= rect[3]) return true;
  return false;
}

}  // namespace vellodoc
