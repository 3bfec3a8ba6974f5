/*
 * Draws a page's annotations over its content. DrawAnnotations takes them from a caller's list, a
 * resolved set or the page's /Annots and hands each to DrawAnnotation, which tests visibility,
 * picks an appearance stream and plays it, or falls back to a built-in painter chosen by link test
 * or subtype. For a stream, PlaceAppearance reads the boxes and ComputeAppearanceMatrix maps form
 * space to page space; the page matrix then leads to device pixels. A corrupt-data error raised
 * while one annotation is drawn costs only that annotation. The band entry point wraps the
 * caller's pixels in a transparency group and runs the same path.
 */
#include "velloria/pdf/render/AnnotationDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "velloria/content/PageDisplayList.h"
#include "velloria/imaging_text/DrawingGlyphCaches.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/BuiltInAppearances.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/pdf/render/RenderClip.h"
#include "velloria/pdf/render/RendererServices.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/Logging.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::render {

namespace {

// Decides which errors the loops below may swallow. Code and domain must both match, so the same
// number raised under another domain still propagates, as does an error with no domain.
bool IsCorruptData(const velloria::error& e) {
  // Domains are compared as text: the same name may sit at different addresses.
  return e.code == kVellorRuntimeCorruptDataErr && e.domain && std::strcmp(e.domain, kVellorRuntimeDomain) == 0;
}

// The integer /F of an annotation (0 when absent; error 2 for another type).
int32_t AnnotationFlags(const store::Dictionary& annot) {
  const store::Object f = annot.Get("F");
  if (f.IsNull()) return 0;
  if (!f.IsInteger()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return f.IntegerValue();
}

std::string_view OptionalName(const store::Dictionary& dict, std::string_view key) {
  const store::Object o = dict.Get(key);
  return o.IsName() ? o.NameValue() : std::string_view();
}

// The appearance stream a viewer draws for the annotation, if any.
std::optional<store::Dictionary> SelectAppearance(const AnnotationPaint& paint, const store::Dictionary& annot) {
  // The field manager is asked first, so a substitute wins even when the annotation has a stream
  // of its own.
  if (paint.fields) {
    if (auto substitute = paint.fields->SubstituteAppearance(annot)) return substitute;
  }
  return SelectNormalAppearance(annot);
}

// Plays an appearance's display list with `matrix` (form space to device), clipped to its box and
// in a transparency group when the form asks for one.
void PlayAppearance(const AnnotationPaint& paint, const store::Dictionary& annot, const store::Dictionary& form,
                    document::PageDisplayList& list, const Matrix& matrix, const float (&box)[4],
                    TransparencyGroup& group) {
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  DocumentRecord& record = *paint.record;
  RasterContext rc;
  PreparePlaybackContext(rc, heap, record, group, paint.greekingThreshold, matrix);
  PaintClientEventListener listener(paint.client);
  DrawPageDLConsumer consumer(paint.client, rc, &record.store(), &list.record(), &listener, nullptr);
  // An annotation in hidden optional content is not shown.
  if (!consumer.ObjectVisible(annot)) return;
  store::Optional<store::Dictionary> transparency;
  const store::Object g = form.Get("Group");
  // A /Group that is not a dictionary is treated like a missing one: `transparency` stays empty
  // and the list still plays.
  if (g.IsDictionary()) transparency = g.AsDictionary();
  consumer.PlayNestedDisplayListWithPainter(list, transparency, box);
}

}  // namespace

// Points are row vectors, so `m` acts first and the order matters. With `m` scaling by 2 and `n`
// moving x by 10, x = 3 becomes 16; the other way round it would become 26.
Matrix ConcatMatrices(const Matrix& m, const Matrix& n) {
  return Matrix{m.a * n.a + m.b * n.c,        m.a * n.b + m.b * n.d,        m.c * n.a + m.d * n.c,
                m.c * n.b + m.d * n.d,        m.e * n.a + m.f * n.c + n.e,  m.e * n.b + m.f * n.d + n.f};
}

// Negating b and d flips the output's y axis. A page matrix {2, 0, 0, -2, 0, 800} gives a scale of
// 2 on both axes with no offset.
Matrix AnnotationSpaceMatrix(const Matrix& p) { return Matrix{p.a, -p.b, p.c, -p.d, 0, 0}; }

void ReadRect(const store::Dictionary& dict, std::string_view key, float (&out)[4]) {
  const store::Object o = dict.Get(key);
  if (!o.IsArray()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  const store::Array a = o.AsArray();
  // Elements after the fourth are ignored. `out` is filled as the numbers are read, so after an
  // error it may be partly overwritten.
  if (a.Count() < 4) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  for (size_t i = 0; i < 4; ++i) {
    const store::Object v = a.Get(i);
    if (!v.IsNumber()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    out[i] = v.NumberValue();
  }
  // The corners may come in either order: [100 200 50 20] becomes 50, 20, 100, 200. Later code
  // relies on this for non-negative widths and heights.
  if (out[0] > out[2]) std::swap(out[0], out[2]);
  if (out[1] > out[3]) std::swap(out[1], out[3]);
}

std::optional<store::Dictionary> SelectNormalAppearance(const store::Dictionary& annot) {
  const store::Object ap = annot.Get("AP");
  if (!ap.IsDictionary()) return std::nullopt;
  const store::Object n = ap.AsDictionary().Get("N");
  if (!n.IsDictionary()) return std::nullopt;
  // A stream also passes the dictionary test above, so this check must come before /N is read as a
  // table of states.
  if (n.IsStream()) return n.AsDictionary();
  const store::Object as = annot.Get("AS");
  if (!as.IsName()) return std::nullopt;
  const store::Object state = n.AsDictionary().Get(as.NameValue());
  if (!state.IsDictionary() || !state.IsStream()) return std::nullopt;
  return state.AsDictionary();
}

// Works in three steps: shrink the rectangle for NoZoom, fit the transformed form box to it, then
// turn the result back for NoRotate. `out` is written only when the function returns true.
bool ComputeAppearanceMatrix(Matrix& out, const float (&rectIn)[4], const Matrix& formMatrix, const float (&box)[4],
                             const Matrix& s, const Matrix& p, int32_t flags) {
  float x0 = rectIn[0], y0 = rectIn[1], x1 = rectIn[2], y1 = rectIn[3];
  if (flags & kAnnotNoZoom) {
    const double detS = static_cast<double>(s.a) * s.d - static_cast<double>(s.c) * s.b;
    const double detP = static_cast<double>(p.a) * p.d - static_cast<double>(p.c) * p.b;
    // `k` is how many times larger the page scale is than the annotation-space scale, taken from
    // the areas; a singular annotation space counts as 1.
    const double k = detS != 0 ? std::sqrt(std::fabs(detP / detS)) : 1.0;
    // Only enlargement is undone, and the upper left corner (x0, y1) stays put. With k = 2 the
    // rectangle (10, 20, 110, 60) becomes (10, 40, 60, 60).
    if (k > 1) {
      const float w = static_cast<float>((x1 - x0) / k), h = static_cast<float>((y1 - y0) / k);
      y0 = y1 - h;
      x1 = x0 + w;
    }
  }
  double tx0 = INFINITY, ty0 = INFINITY, tx1 = -INFINITY, ty1 = -INFINITY;
  // All four corners are transformed, because a rotating or skewing form matrix can put the
  // extremes at any of them.
  for (float x : {box[0], box[2]})
    for (float y : {box[1], box[3]}) {
      const double u = static_cast<double>(formMatrix.a) * x + static_cast<double>(formMatrix.c) * y + formMatrix.e;
      const double v = static_cast<double>(formMatrix.b) * x + static_cast<double>(formMatrix.d) * y + formMatrix.f;
      tx0 = std::fmin(tx0, u);
      ty0 = std::fmin(ty0, v);
      tx1 = std::fmax(tx1, u);
      ty1 = std::fmax(ty1, v);
    }
  // Both the width and the height of the transformed box divide: either one empty draws nothing.
  const double tw = tx1 - tx0, th = ty1 - ty0;
  // Written as !(tw > 0) so that NaN is refused too. This has to precede the divisions below.
  if (!(tw > 0) || !(th > 0) || !std::isfinite(tw) || !std::isfinite(th)) return false;
  // Scales and then shifts the transformed box onto the rectangle. A box of 100 x 50 at the origin
  // and a rectangle (10, 20, 60, 45) give sx = sy = 0.5 and offsets 10 and 20, so corner (100, 50)
  // lands on (60, 45).
  const double sx = (x1 - x0) / tw, sy = (y1 - y0) / th;
  const Matrix a{static_cast<float>(sx), 0, 0, static_cast<float>(sy), static_cast<float>(x0 - tx0 * sx),
                 static_cast<float>(y0 - ty0 * sy)};
  Matrix result = ConcatMatrices(formMatrix, a);
  if (flags & kAnnotNoRotate) {
    auto sign = [](float v) { return v > 0 ? 1.0f : -1.0f; };
    // Reduces the annotation space to a pure quarter turn or mirror with entries of 1 or -1; a
    // zero `a` means the axes are swapped. Scale is dropped here so that undoing the turn does not
    // resize the appearance.
    const Matrix o = s.a == 0 ? Matrix{0, sign(s.b), sign(s.c), 0, 0, 0} : Matrix{sign(s.a), 0, 0, sign(s.d), 0, 0};
    Matrix inverse;
    if (!imaging_model::InvertMatrix(inverse, o)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    // Moves the upper left corner to the origin, undoes the turn and moves back, so that corner is
    // the pivot. For a turn {0, 1, -1, 0}, a point 10 to the right of the pivot goes to 10 below
    // it, and the annotation space then brings it back to the right. NoZoom keeps the same corner,
    // so the two flags combine.
    result = ConcatMatrices(result, Matrix{1, 0, 0, 1, -x0, -y1});
    result = ConcatMatrices(result, inverse);
    result = ConcatMatrices(result, Matrix{1, 0, 0, 1, x0, y1});
  }
  // Rectangles far beyond any page give no drawable matrix.
  for (float v : {result.a, result.b, result.c, result.d, result.e, result.f})
    if (!std::isfinite(v)) return false;
  out = result;
  return true;
}

bool IsAnnotationVisible(const store::Dictionary& annot) {
  const int32_t f = AnnotationFlags(annot);
  if (f & (kAnnotInvisible | kAnnotHidden | kAnnotNoView)) return false;
  // Reads the entry as stored, without resolving it, because its tag is what counts: a reply must
  // name its parent by reference, and any other non-null value is corrupt.
  const store::Value* irt = store::Dictionary::FindValue(*annot.value(), "IRT");
  if (irt->tag != store::kNullTag) {
    if (irt->tag != store::kReferenceTag) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    const std::string_view rt = OptionalName(annot, "RT");
    // A missing /RT, or one that is not a name, reads as empty and counts as a plain reply, which
    // is not shown. Another name, such as Group, lets the checks go on.
    if (rt.empty() || rt == "R") return false;
  }
  const store::Object ap = annot.Get("AP");
  if (ap.IsDictionary()) {
    const store::Object n = ap.AsDictionary().Get("N");
    if (!n.IsDictionary()) return false;
    if (n.IsStream()) return true;
    const store::Object as = annot.Get("AS");
    // State appearances without an /AS count as visible although SelectNormalAppearance finds no
    // stream for them, so DrawAnnotation goes on to its fallback painters.
    if (as.IsNull()) return true;
    return as.IsName() && !n.AsDictionary().Get(as.NameValue()).IsNull();
  }
  // Without an /AP dictionary, only these subtypes are reported visible.
  const std::string_view subtype = OptionalName(annot, "Subtype");
  return subtype == "Highlight" || subtype == "StrikeOut" || subtype == "Underline" || subtype == "Text" ||
         IsShapeAnnotation(subtype);
}

bool PlaceAppearance(const store::Dictionary& annot, const store::Dictionary& appearance, const Matrix& annotationSpace,
                     const Matrix& pageMatrix, Matrix& out, float (&box)[4]) {
  ReadRect(appearance, "BBox", box);
  // A flat box ends the work before /Rect is read, so a bad /Rect raises no error in that case.
  // `box` has been filled all the same.
  if (box[0] == box[2] || box[1] == box[3]) return false;
  float rect[4];
  ReadRect(annot, "Rect", rect);
  Matrix formMatrix;
  const store::Object m = appearance.Get("Matrix");
  if (m.IsArray() && m.AsArray().Count() == 6) {
    const store::Array a = m.AsArray();
    float v[6];
    bool numbers = true;
    for (size_t i = 0; i < 6; ++i) {
      const store::Object e = a.Get(i);
      numbers = numbers && e.IsNumber();
      // After the first element that is not a number, the rest are no longer read as numbers. One
      // bad element discards the whole /Matrix, and `formMatrix` keeps its default value.
      v[i] = numbers ? e.NumberValue() : 0.0f;
    }
    if (numbers) formMatrix = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  return ComputeAppearanceMatrix(out, rect, formMatrix, box, annotationSpace, pageMatrix, AnnotationFlags(annot));
}

void DrawAppearanceStream(const AnnotationPaint& paint, const store::Dictionary& annot,
                          const store::Dictionary& appearance, TransparencyGroup& group) {
  float box[4];
  Matrix a;
  if (!PlaceAppearance(annot, appearance, paint.annotationSpace, paint.page, a, box)) return;
  // The list plays in form space: the form matrix is part of the appearance matrix.
  const Matrix drawing = ConcatMatrices(a, paint.page);
  document::PageDisplayListRef list = paint.record->caches().GetFormDisplayList(appearance);
  PlayAppearance(paint, annot, appearance, *list, drawing, box, group);
}

void DrawAnnotation(const AnnotationPaint& paint, const store::Dictionary& annot, TransparencyGroup& group,
                    int32_t index) {
  if (IsAnnotationVisible(annot)) {
    const std::optional<store::Dictionary> appearance = SelectAppearance(paint, annot);
    if (!appearance) {
      if (IsLinkLike(annot)) {
        DrawLinkBorders(paint, annot, group, index);
      } else {
        const std::string_view subtype = OptionalName(annot, "Subtype");
        if (subtype == "Text") {
          DrawNoteIcon(paint, annot, group);
        } else if (subtype == "Highlight" || subtype == "StrikeOut" || subtype == "Underline") {
          DrawTextMarkup(paint, annot, group);
        } else if (IsShapeAnnotation(subtype)) {
          DrawShapeAnnotation(paint, annot, group);
        }
      }
    } else {
      DrawAppearanceStream(paint, annot, *appearance, group);
      if (paint.decorations) {
        if (IsComboBoxWidget(annot)) DrawComboArrow(paint, annot, group);
        const std::string_view subtype = OptionalName(annot, "Subtype");
        if (subtype == "Highlight" || subtype == "StrikeOut" || subtype == "Underline")
          DrawCommentMarker(paint, annot, group, FirstQuadRect(annot));
      }
    }
  }
  // Reached for annotations that are not visible as well, so a field can be highlighted while its
  // widget is not drawn. ResolvePageAnnotations keeps such annotations for this reason when
  // decorations are on.
  if (!paint.decorations) return;
  bool required = false, editable = false;
  if (!GetWidgetHighlightState(annot, required, editable)) return;
  // Negative means no highlight, which is also the result without a field manager. Required wins
  // over editable, and a button can get only the required colour.
  int32_t colour = -1;
  if (paint.fields) {
    if (required) {
      colour = paint.fields->RequiredFieldHighlightColor();
    } else if (editable && !IsButtonField(annot)) {
      colour = paint.fields->FieldHighlightColor();
    }
  }
  if (colour >= 0) DrawFieldHighlight(paint, annot, group, colour);
}

namespace {

// Each element of the page's /Annots that is a dictionary, with its place, to `take`; an element
// that is corrupt or not a dictionary is skipped, and other errors end the walk.
template <class Take>
void ForEachPageAnnotation(const store::Dictionary& page, Take&& take) {
  const store::Object annots = page.Get("Annots");
  if (annots.IsNull()) return;
  if (!annots.IsArray()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  const store::Array array = annots.AsArray();
  // One pass with a cursor: indexed reads walk the array from its start each time.
  for (store::ArrayCursor cursor(array); !cursor.AtEnd(); cursor.Next()) {
    const size_t i = cursor.index();
    store::Object element;
    // Only the read is guarded. An error thrown by `take` passes through, so each caller decides
    // what to do with it.
    try {
      element = cursor.Get();
    } catch (const velloria::error& e) {
      if (!IsCorruptData(e)) throw;
      continue;
    }
    // An element that is not a dictionary is skipped: it must not cost the others.
    if (!element.IsDictionary()) continue;
    // The index is the place in /Annots, counting skipped elements: if element 0 is corrupt, the
    // next one still arrives as 1.
    take(element.AsDictionary(), static_cast<int32_t>(std::min<size_t>(i, INT32_MAX)));
  }
}

void DrawAnnotations(const AnnotationPaint& paint, TransparencyGroup& group, const std::vector<store::Dictionary>* list,
                     const ResolvedAnnotations* resolved) {
  ThreadLocalStoreScope threadStore;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  // The annotations of the page are one drawing: their text painters share private glyph caches.
  imaging_model::DrawingGlyphCacheScope glyphCaches;
  DrawReportingOutcome(paint.client, [&] {
    store::Dictionary page = document::GetPageDictionary(paint.record->store(), paint.pageIndex);
    store::Object resources;
    store::Dictionary node = page;
    document::GetInheritedAttribute(resources, node, "Resources", 0);
    // The resources are only checked here: a wrong type ends the drawing before the first
    // annotation.
    if (!resources.IsNull() && !resources.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    // A group without alpha takes the annotations in a group of its own, composited back after.
    TransparencyGroup* target = &group;
    if (!group.planes().alpha) {
      target = imaging_model::MakeChildGroup(heap, group, group.bounds(), nullptr, true, false, 0,
                                             group.color_space_ref());
    }
    auto drawOne = [&](const store::Dictionary& annot, int32_t index, const char* caller) {
      TransientHeapMark one(heap);
      // Nothing is rolled back: whatever an annotation drew before its corrupt-data error stays in
      // `target`, and the loop moves on.
      try {
        DrawAnnotation(paint, annot, *target, index);
      } catch (const velloria::error& e) {
        if (!IsCorruptData(e)) throw;
        LogFlow("%s : kVellorRuntimeCorruptDataErr exception occured while rendering the annot. Ignoring it", caller);
      }
    };
    // A given list wins over the resolved set, and /Annots is read only without both. For a list,
    // the index is the position in that list, not in /Annots.
    if (list) {
      for (size_t i = 0; i < list->size(); ++i)
        drawOne((*list)[i], static_cast<int32_t>(std::min<size_t>(i, INT32_MAX)), "DrawAnnotationsList");
    } else if (resolved) {
      for (const auto& [index, annot] : *resolved) drawOne(annot, index, "DrawAnnotations");
    } else {
      ForEachPageAnnotation(page, [&](const store::Dictionary& annot, int32_t index) {
        drawOne(annot, index, "DrawAnnotations");
      });
    }
    // Runs once, after the last annotation. An error that escapes the loop skips it, so
    // annotations collected in the child group then never reach `group`.
    if (target != &group) group.CompositeGroup(group.bounds(), nullptr, nullptr, nullptr, target, nullptr);
  });
}

}  // namespace

void DrawAnnotationList(const AnnotationPaint& paint, TransparencyGroup& group,
                        const std::vector<store::Dictionary>* list) {
  DrawAnnotations(paint, group, list, nullptr);
}

std::optional<ResolvedAnnotations> ResolvePageAnnotations(DocumentRecord& record, int32_t pageIndex, bool decorations) {
  try {
    ResolvedAnnotations resolved;
    ForEachPageAnnotation(document::GetPageDictionary(record.store(), pageIndex),
                          [&](const store::Dictionary& annot, int32_t index) {
                            // One whose visibility cannot be told stays, for the drawing to skip
                            // as it skips any corrupt annotation.
                            if (!decorations) {
                              try {
                                if (!IsAnnotationVisible(annot)) return;
                              } catch (const velloria::error& e) {
                                if (!IsCorruptData(e)) throw;
                              }
                            }
                            // Leaving annotations out does not renumber the others: with place 0
                            // hidden and place 1 shown, the one pair stored has index 1.
                            resolved.emplace_back(index, annot);
                          });
    // An empty result differs from none: a page without /Annots gives an empty set, and drawing
    // with that set draws nothing and does not read the array again.
    return resolved;
  } catch (const velloria::error&) {
    return std::nullopt;
  }
}

void DrawAnnotationsIntoPixels(PaintClient* client, DocumentRecord& record, int32_t pageIndex,
                               const Matrix& pageMatrix, uint8_t* pixels, int32_t width, int32_t height,
                               uint32_t rowBytes, bool gray, bool decorations) {
  // The whole page is the band from row 0 to `height`; no resolved set is passed, so /Annots is
  // read during the drawing.
  DrawAnnotationsIntoBand(client, record, pageIndex, pageMatrix, pixels, width, 0, height, rowBytes, gray, decorations);
}

void DrawAnnotationsIntoBand(PaintClient* client, DocumentRecord& record, int32_t pageIndex, const Matrix& pageMatrix,
                             uint8_t* pixels, int32_t width, int32_t y0, int32_t y1, uint32_t rowBytes, bool gray,
                             bool decorations, const ResolvedAnnotations* resolved) {
  ThreadLocalStoreScope threadStore;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  // The region keeps whole-page coordinates, so every band takes the same `pageMatrix`. For rows
  // 256 to 512, device row 300 lies 44 rows into `pixels`.
  const DeviceRegion region{{0, y0, width, y1}, 0, width};
  RasterDestinationCPU destination(gray ? kPixelFormatL : kPixelFormatBGRX, pixels, rowBytes, region, false);
  color::ColorSpaceRef space = color::GetUnmanagedColorSpace(record.caches().deviceSpaces(), gray ? 0 : 1);
  // The backdrop is the page already drawn in the pixels.
  auto* backdrop = heap.New<imaging_model::RasterSourceBackdrop>(space, destination.GetPlanes());
  auto* group = heap.New<imaging_model::SimpleTransparencyGroup>(
      space, region, destination.GetPlanes(), destination.GetPixelLayout(), backdrop, true, false);
  // `fields` stays null on this path: no appearance is substituted and no field highlight is
  // drawn, even with decorations on.
  AnnotationPaint paint;
  paint.client = client;
  paint.record = &record;
  paint.greekingThreshold = 2;
  paint.pageIndex = pageIndex;
  // Derived from the page matrix itself, so both have the same area scale: for {2, 0, 0, -2, 0,
  // 800} the determinants are 4 and -4, `k` is 1 and NoZoom changes nothing here.
  paint.annotationSpace = AnnotationSpaceMatrix(pageMatrix);
  paint.page = pageMatrix;
  paint.decorations = decorations;
  DrawAnnotations(paint, *group, nullptr, resolved);
}

}  // namespace velloria::pdf::render
