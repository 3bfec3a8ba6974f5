#include "vellodoc/PDFAnnotations.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/EventInterface.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <cmath>
#include <utility>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Optional;

bool Annotation::holds(double x, double y) const {
  const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
  return rect_[0] <= fx && fx < rect_[2] && rect_[1] <= fy && fy < rect_[3];
}

int MMAnnotation::handleEvent(double x, double y, zqdoc::Event* event) {
  if (!holds(x, y)) return 0;
  // No nested view is shown: the pointer over the clip shows the link cursor, and the events the
  // view would take stop here.
  if (zqdoc::RendererClient* client = renderer_->client()) {
    zqdoc::PointerState state;
    state.cursor = event ? 4 : 3;
    client->reportPointerState(state);
  }
  return 1;
}

int DirectAnnotation::handleEvent(double x, double y, zqdoc::Event*) { return holds(x, y) ? 1 : 0; }

std::array<float, 4> rotatedAnnotationRect(int32_t rotation, const Dictionary& annotation,
                                           const std::array<float, 4>& box) {
  const velloria::pdf::store::Rect r = velloria::pdf::store::GetRectangle(annotation.GetRequiredArray("Rect"));
  const float bx0 = box[0], by0 = box[1], bx1 = box[2], by1 = box[3];
  switch (rotation) {
    case 0: return {r.x0 - bx0, by1 - r.y1, r.x1 - bx0, by1 - r.y0};
    case 90: return {r.y0 - by0, r.x0 - bx0, r.y1 - by0, r.x1 - bx0};
    case 180: return {bx1 - r.x1, r.y0 - by0, bx1 - r.x0, r.y1 - by0};
    case 270: return {by1 - r.y1, bx1 - r.x1, by1 - r.y0, bx1 - r.x0};
    default: return {r.x0, r.y0, r.x1, r.y1};
  }
}

namespace {

// The /BE parameters of `holder`'s `key` dictionary, else its /MH ones.
Optional<Dictionary> parameters(const Dictionary& holder, std::string_view key) {
  Optional<Dictionary> none;
  const Optional<Dictionary> outer = holder.GetOptionalDictionary(key);
  if (!outer) return none;
  if (Optional<Dictionary> be = outer->GetOptionalDictionary("BE")) return be;
  return outer->GetOptionalDictionary("MH");
}

}  // namespace

int32_t renditionPlayFlags(const Dictionary& rendition) {
  int32_t flags = kPlayDefault;
  if (const Optional<Dictionary> play = parameters(rendition, "P")) {
    flags = play->GetNumber("RC", 1.0f) == 0 ? kPlayRepeat : kPlayDefault;
    if (!play->GetBoolean("A", true)) flags &= 4;
  }
  if (const Optional<Dictionary> screen = parameters(rendition, "SP"))
    if (screen->GetNumber("O", 1.0f) == 0) flags |= kPlayHidden;
  return flags;
}

void PDFRenderer::deleteMMAnnotations() {
  focusedAnnotation_ = nullptr;
  while (!annotations_.empty()) {
    try {
      annotations_.erase(annotations_.begin());
    } catch (...) {
      document_->reportCurrentException(this, "PDFRenderer::deleteMMAnnotations", kWarning, nullptr);
    }
  }
}

void PDFRenderer::addRenditionAnnotation(const Dictionary& action, const std::array<float, 4>& rect, int32_t& counter,
                                         int32_t activationMode, const Dictionary& annotation) {
  if (action.GetRequiredName("S").bytes() != "Rendition") return;
  const Dictionary rendition = action.GetRequiredDictionary("R");
  if (rendition.GetRequiredName("S").bytes() != "MR") return;
  const Dictionary clip = rendition.GetRequiredDictionary("C");
  if (clip.GetRequiredName("S").bytes() != "MCD") return;
  const int32_t flags = renditionPlayFlags(rendition);
  annotations_.insert(annotations_.begin(), std::make_unique<MMAnnotation>(this, clip, rect, currentPage_, counter,
                                                                           activationMode, flags, annotation));
  ++counter;
}

void PDFRenderer::updateAnnotationList() {
  deleteMMAnnotations();
  try {
    EngineEntry entry;
    velloria::pdf::store::Store* store = document_->store();
    if (!store || !document_->ready() || currentPage_ < 0 || currentPage_ >= document_->getIntPageCount()) return;
    const Dictionary page = velloria::pdf::document::GetPageDictionary(*store, currentPage_);
    const PageGeometry g = pageGeometryOf(page);
    const std::array<float, 4> box{static_cast<float>(g.x0), static_cast<float>(g.y0), static_cast<float>(g.x1),
                                   static_cast<float>(g.y1)};
    const int32_t rotation = ((g.rotation % 360) + 360) % 360;
    const Optional<Array> annots = page.GetOptionalArray("Annots");
    if (!annots) return;
    int32_t counter = 0;
    const size_t count = annots->Count();
    for (size_t i = 0; i < count; ++i) {
      // A malformed Screen or 3D annotation is reported and costs only itself: the ones after it
      // still show. Entries that cannot be either (no dictionary, no subtype name) are the
      // painter's and the comments' business, and pass without a word here.
      try {
        const Object element = annots->Get(i).Resolved();
        if (!element.IsDictionary()) continue;
        const Dictionary annotation = element.AsDictionary();
        const Object subtypeName = annotation.Get("Subtype").Resolved();
        if (!subtypeName.IsName()) continue;
        const std::string_view subtype = subtypeName.NameValue();
        if (subtype == "Screen") {
          const std::array<float, 4> rect = rotatedAnnotationRect(rotation, annotation, box);
          if (Optional<Dictionary> a = annotation.GetOptionalDictionary("A")) {
            addRenditionAnnotation(*a, rect, counter, kActivateOnFocus, annotation);
          } else if (Optional<Dictionary> aa = annotation.GetOptionalDictionary("AA")) {
            struct Trigger {
              const char* key;
              int32_t mode;
            };
            for (const Trigger t : {Trigger{"PO", kActivateAtOnce}, Trigger{"PV", kActivateAtOnce},
                                    Trigger{"U", kActivateOnFocus}, Trigger{"D", kActivateOnPointer}}) {
              if (Optional<Dictionary> action = aa->GetOptionalDictionary(t.key)) {
                addRenditionAnnotation(*action, rect, counter, t.mode, annotation);
                break;
              }
            }
          }
        } else if (subtype == "3D") {
          const std::array<float, 4> rect = rotatedAnnotationRect(rotation, annotation, box);
          const Dictionary stream = annotation.GetRequiredDictionary("3DD");
          const std::string_view model = stream.GetRequiredName("Subtype").bytes();
          const char* mime = model == "U3D" ? "application/vnd.talvo.u3d"
                             : model == "PRC" ? "application/vnd.talvo.prc"
                                              : nullptr;
          if (!mime) continue;
          annotations_.insert(annotations_.begin(),
                              std::make_unique<DirectAnnotation>(this, rect, currentPage_, counter,
                                                                 annotation.Get("3DD"), mime, annotation));
          ++counter;
        }
      } catch (...) {
        document_->reportCurrentException(this, "PDFRenderer::updateAnnotationList", kWarning, nullptr);
      }
    }
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::updateAnnotationList", kWarning, nullptr);
  }
}

bool PDFRenderer::dispatchPointerToAnnotations(double x, double y, zqdoc::Event* event) {
  if (annotations_.empty()) return false;
  // Device pixels to the page's display space: the inverse of the navigation matrix followed by
  // the environment matrix.
  const FloatMatrix m = navigation_.then(environment_);
  const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
  if (det != 0 && std::isfinite(det)) {
    const double dx = x - m.e, dy = y - m.f;
    const double px = (m.d * dx - m.c * dy) / det, py = (m.a * dy - m.b * dx) / det;
    for (const auto& annotation : annotations_)
      if (annotation->handleEvent(px, py, event)) return true;
  }
  // No nested view holds the focus: there is nothing to tell when the pointer leaves.
  if (event && event->getType() == zqdoc::kPointerMoved) focusedAnnotation_ = nullptr;
  return false;
}

}  // namespace vellodoc
