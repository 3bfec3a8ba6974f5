/*
 * Builds the list of media and 3D annotations for the renderer's current page and passes pointer
 * events, matrices, play mode and painting on to the nested documents they hold.
 * updateAnnotationList empties the list and refills it from /Annots; the annotation objects then
 * feed their embedded stream to an ExternalAnnotation through openExternal, either when
 * constructed or on a later pointer event. Rectangles are kept in the page's display space, so
 * device positions are converted before they are tested. The renderer's focusedAnnotation_ points
 * into the list without owning its target, and has to be cleared before the entries are destroyed.
 */
#include "vellodoc/PDFAnnotations.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/EventInterface.h"
#include "vellodoc/ExternalAnnotation.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Optional;

Annotation::Annotation(PDFRenderer* renderer, const std::array<float, 4>& rect, int32_t page, int32_t index,
                       Dictionary annotation)
    : renderer_(renderer), rect_(rect), page_(page), index_(index), annotation_(std::move(annotation)) {}

Annotation::~Annotation() = default;

// The left and top edges belong to the rectangle, the right and bottom ones do not: with x from 10
// to 20, 10 hits and 20 misses. Two annotations sharing an edge therefore never both claim a point
// on it, and an empty rectangle holds nothing.
bool Annotation::holds(double x, double y) const {
  const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
  return rect_[0] <= fx && fx < rect_[2] && rect_[1] <= fy && fy < rect_[3];
}

// Replaces the nested view with one fed from the given stream. The old view goes first, so an
// early return leaves the annotation without a view, though it still takes part in hit testing.
void Annotation::openExternal(const Dictionary& stream, const std::string& mimeType, int32_t playFlags) {
  external_.reset();
  PDFDocument* host = renderer_->document();
  // One level only: a document shown inside an external annotation opens none of its own, so a
  // clip that embeds itself, or a chain of them, stops after the first.
  if (dynamic_cast<ExternalAnnotation*>(host->client())) return;
  // Page 2 and index 0 append "/page2/swfannot0". The index counts the annotations built for the
  // page, not the positions in /Annots.
  std::string url = host->url();
  url += "/page" + std::to_string(page_) + "/swfannot" + std::to_string(index_);
  auto external =
      std::make_unique<ExternalAnnotation>(host->client(), renderer_->client(), renderer_, std::move(url), mimeType, playFlags);
  if (!external->hasNestedDocument()) return;
  // The embedded bytes in pieces of at most 2048; their total is bounded by appendData.
  constexpr size_t kPiece = 2048;
  const velloria::data_io::DataBlockStreamRef in = velloria::pdf::store::OpenStream(stream);
  for (;;) {
    const velloria::data_io::DataBlockRef block = in->NextBlock();
    if (!block || block->size == 0) break;
    for (size_t at = 0; at < block->size; at += kPiece)
      external->appendData(block->data + at, std::min(kPiece, block->size - at));
  }
  // Ownership moves here only after the last piece was appended, so an exception while reading the
  // stream leaves external_ empty instead of holding half a document. The view has its rectangle
  // before openNested runs.
  external_ = std::move(external);
  external_->setRect(rect_[0], rect_[1], rect_[2], rect_[3]);
  external_->openNested();
  external_->setBaseMatrix(renderer_->pageToDeviceMatrix());
}

MMAnnotation::MMAnnotation(PDFRenderer* renderer, Dictionary mediaClip, const std::array<float, 4>& rect, int32_t page,
                           int32_t index, int32_t activationMode, int32_t playFlags, Dictionary annotation)
    : Annotation(renderer, rect, page, index, std::move(annotation)),
      mediaClip_(std::move(mediaClip)),
      activationMode_(activationMode),
      playFlags_(playFlags) {
  // This runs before the annotation is in the renderer's list. If loading throws, the object is
  // not listed and its index stays free for the next one.
  if (activationMode_ == kActivateAtOnce) loadExternal();
}

// Finds the embedded file through the clip's /D, /EF and /F entries and opens it. The type comes
// from the stream's own /Subtype, and from the clip's /CT only when that is absent.
void MMAnnotation::loadExternal() {
  external_.reset();
  const Object file = mediaClip_.GetRequiredDictionary("D").GetRequiredDictionary("EF").Get("F");
  if (!file.IsStream()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  const Dictionary stream = file.AsDictionary();
  std::string mimeType;
  if (const Optional<velloria::pdf::store::Name> subtype = stream.GetOptionalName("Subtype")) {
    mimeType = std::string(subtype->bytes());
  } else if (const Optional<velloria::pdf::store::String> type = mediaClip_.GetOptionalString("CT")) {
    mimeType = velloria::pdf::store::TextStringToUTF8(*type);
  } else {
    // With no type from either place nothing is opened; the annotation stays in the list without a
    // view.
    return;
  }
  openExternal(stream, mimeType, playFlags_);
}

namespace {

void reportCursor(PDFRenderer& renderer, int32_t cursor) {
  if (zqdoc::RendererClient* client = renderer.client()) {
    zqdoc::PointerState state;
    state.cursor = cursor;
    client->reportPointerState(state);
  }
}

}  // namespace

// Returns 1 when the point is inside, which ends the dispatch to other annotations, and 0
// otherwise. A null event only asks for the cursor: nothing is loaded or forwarded and the focus
// stays put.
int MMAnnotation::handleEvent(double x, double y, zqdoc::Event* event) {
  if (!holds(x, y)) return 0;
  if (!event) {
    reportCursor(*renderer_, external_ ? 4 : 3);
    return 1;
  }
  if (external_) {
    // Focus changes hands on a pointer move. The new view is asked first; if it sets the event's
    // flag, the old view hears nothing and keeps the focus. Otherwise the old view is told of its
    // loss before the renderer's pointer changes.
    if (event->getType() == zqdoc::kPointerMoved && renderer_->focusedAnnotation() != this) {
      FocusEventImpl gained(0);
      external_->forwardEvent(&gained);
      if (!gained.flag()) {
        if (Annotation* focused = renderer_->focusedAnnotation()) {
          FocusEventImpl lost(1);
          if (focused->external()) focused->external()->forwardEvent(&lost);
        }
        renderer_->setFocusedAnnotation(this);
      }
    }
    // The event itself is delivered whether or not the focus moved.
    external_->forwardEvent(event);
    return 1;
  }
  reportCursor(*renderer_, 4);
  const int type = event->getType();
  // Loads the clip on the event its activation mode waits for. That event is used up by the
  // loading and does not reach the new view; later ones do. A kActivateAtOnce clip without a view
  // is not tried again here.
  if (event->getKind() == zqdoc::kPointerEvent &&
      ((activationMode_ == kActivateOnFocus && type == zqdoc::kPointerTapped) ||
       (activationMode_ == kActivateOnPointer && type == zqdoc::kPointerMoved)))
    loadExternal();
  return 1;
}

DirectAnnotation::DirectAnnotation(PDFRenderer* renderer, const std::array<float, 4>& rect, int32_t page,
                                   int32_t index, Object stream, std::string mimeType, Dictionary annotation)
    : Annotation(renderer, rect, page, index, std::move(annotation)),
      stream_(std::move(stream)),
      mimeType_(std::move(mimeType)) {
  // The model is opened at once, with no play flags. An object that is not a stream leaves the
  // annotation without a view.
  if (stream_.IsStream()) openExternal(stream_.AsDictionary(), mimeType_, 0);
}

// Claims every point inside the rectangle, with or without a view. Unlike MMAnnotation it does not
// take the focus.
int DirectAnnotation::handleEvent(double x, double y, zqdoc::Event* event) {
  if (!holds(x, y)) return 0;
  if (event && external_) external_->forwardEvent(event);
  return 1;
}

// Maps /Rect into the page's display space, whose y axis runs downwards from the top left of the
// rotated page. Take a box of 0 0 612 792 and a /Rect of 100 200 150 260: rotation 0 gives 100 532
// 150 592, 90 gives 200 100 260 150, 180 gives 462 200 512 260 and 270 gives 532 462 592 512. The
// far edge is subtracted where an axis is reversed, so the minimum stays ahead of the maximum, as
// holds() needs.
std::array<float, 4> rotatedAnnotationRect(int32_t rotation, const Dictionary& annotation,
                                           const std::array<float, 4>& box) {
  const velloria::pdf::store::Rect r = velloria::pdf::store::GetRectangle(annotation.GetRequiredArray("Rect"));
  const float bx0 = box[0], by0 = box[1], bx1 = box[2], by1 = box[3];
  switch (rotation) {
    case 0: return {r.x0 - bx0, by1 - r.y1, r.x1 - bx0, by1 - r.y0};
    case 90: return {r.y0 - by0, r.x0 - bx0, r.y1 - by0, r.x1 - bx0};
    case 180: return {bx1 - r.x1, r.y0 - by0, bx1 - r.x0, r.y1 - by0};
    case 270: return {by1 - r.y1, bx1 - r.x1, by1 - r.y0, bx1 - r.x0};
    // A rotation that is no multiple of 90 leaves the rectangle in page coordinates, without even
    // the box's origin removed.
    default: return {r.x0, r.y0, r.x1, r.y1};
  }
}

namespace {

// The /BE parameters of `holder`'s `key` dictionary, else its /MH ones.
Optional<Dictionary> parameters(const Dictionary& holder, std::string_view key) {
  Optional<Dictionary> none;
  const Optional<Dictionary> outer = holder.GetOptionalDictionary(key);
  if (!outer) return none;
  // The choice is made for the whole dictionary: an entry missing from /BE takes its default and
  // is not looked up in /MH.
  if (Optional<Dictionary> be = outer->GetOptionalDictionary("BE")) return be;
  return outer->GetOptionalDictionary("MH");
}

}  // namespace

int32_t renditionPlayFlags(const Dictionary& rendition) {
  int32_t flags = kPlayDefault;
  if (const Optional<Dictionary> play = parameters(rendition, "P")) {
    // A repeat count of 0 means endless play in PDF. Other counts, such as 3, are not carried over
    // and give kPlayDefault.
    flags = play->GetNumber("RC", 1.0f) == 0 ? kPlayRepeat : kPlayDefault;
    if (!play->GetBoolean("A", true)) flags &= 4;
  }
  if (const Optional<Dictionary> screen = parameters(rendition, "SP"))
    if (screen->GetNumber("O", 1.0f) == 0) flags |= kPlayHidden;
  return flags;
}

void PDFRenderer::deleteMMAnnotations() {
  // Cleared before the first entry is destroyed, because it points to one of them.
  focusedAnnotation_ = nullptr;
  while (!annotations_.empty()) {
    try {
      annotations_.erase(annotations_.begin());
    } catch (...) {
      document_->reportCurrentException(this, "PDFRenderer::deleteMMAnnotations", kWarning, nullptr);
    }
  }
}

// Adds an annotation only for a Rendition action with a media rendition (MR) whose clip is media
// clip data (MCD). Other kinds are passed over without a report and use up no index.
void PDFRenderer::addRenditionAnnotation(const Dictionary& action, const std::array<float, 4>& rect, int32_t& counter,
                                         int32_t activationMode, const Dictionary& annotation) {
  if (action.GetRequiredName("S").bytes() != "Rendition") return;
  const Dictionary rendition = action.GetRequiredDictionary("R");
  if (rendition.GetRequiredName("S").bytes() != "MR") return;
  const Dictionary clip = rendition.GetRequiredDictionary("C");
  if (clip.GetRequiredName("S").bytes() != "MCD") return;
  const int32_t flags = renditionPlayFlags(rendition);
  // New entries go to the front, so dispatchPointerToAnnotations asks the later ones in /Annots
  // first, which PDF places on top.
  annotations_.insert(annotations_.begin(), std::make_unique<MMAnnotation>(this, clip, rect, currentPage_, counter,
                                                                           activationMode, flags, annotation));
  ++counter;
}

// Rebuilds the list for currentPage_. The old entries go even when the document is not ready or
// the page is out of range; annotationPage_ is then -1.
void PDFRenderer::updateAnnotationList() {
  deleteMMAnnotations();
  annotationPage_ = -1;
  try {
    EngineEntry entry;
    velloria::pdf::store::Store* store = document_->store();
    if (!store || !document_->ready() || currentPage_ < 0 || currentPage_ >= document_->getIntPageCount()) return;
    // Set before the page is read, so it names this page even if reading it fails and the list
    // stays empty.
    annotationPage_ = currentPage_;
    const Dictionary page = velloria::pdf::document::GetPageDictionary(*store, currentPage_);
    const PageGeometry g = pageGeometryOf(page);
    const std::array<float, 4> box{static_cast<float>(g.x0), static_cast<float>(g.y0), static_cast<float>(g.x1),
                                   static_cast<float>(g.y1)};
    // The remainder keeps the sign of the rotation in C++, hence the second step: -90 becomes 270
    // and 450 becomes 90.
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
          // /AA is looked at only when there is no /A. An /A that is not a usable rendition
          // therefore adds nothing, whatever /AA holds.
          if (Optional<Dictionary> a = annotation.GetOptionalDictionary("A")) {
            addRenditionAnnotation(*a, rect, counter, kActivateOnFocus, annotation);
          } else if (Optional<Dictionary> aa = annotation.GetOptionalDictionary("AA")) {
            struct Trigger {
              const char* key;
              int32_t mode;
            };
            // The order is the priority, and the first trigger present ends the search even if its
            // action is rejected. With both PV and D, one annotation at most is made, and it
            // activates at once.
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
          // Other model formats are skipped before the counter moves, so they leave no gap in the
          // indices.
          if (!mime) continue;
          annotations_.insert(annotations_.begin(),
                              std::make_unique<DirectAnnotation>(this, rect, currentPage_, counter,
                                                                 annotation.Get("3DD"), mime, annotation));
          // Both kinds of annotation draw from this one counter, which keeps their nested URLs
          // distinct within a page.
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

// Offers the event to the annotations from the front of the list until one takes it, and returns
// whether one did. A null event is passed on as a cursor query.
bool PDFRenderer::dispatchPointerToAnnotations(double x, double y, zqdoc::Event* event) {
  if (annotations_.empty()) return false;
  // Device pixels to the page's display space: the inverse of the navigation matrix followed by
  // the environment matrix.
  const FloatMatrix m = navigation_.then(environment_);
  const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
  // A matrix that cannot be inverted hits nothing, and control falls through to the focus handling
  // below. Otherwise, with scale 2 and offset 10, 20, the determinant is 4 and device point 110,
  // 220 becomes 50, 100.
  if (det != 0 && std::isfinite(det)) {
    const double dx = x - m.e, dy = y - m.f;
    const double px = (m.d * dx - m.c * dy) / det, py = (m.a * dy - m.b * dx) / det;
    for (const auto& annotation : annotations_)
      if (annotation->handleEvent(px, py, event)) return true;
  }
  // The pointer left every annotation: the focused nested view hears that it lost the focus.
  if (event && event->getType() == zqdoc::kPointerMoved && focusedAnnotation_) {
    Annotation* focused = focusedAnnotation_;
    // Cleared before the event goes out, so code reached from the nested view already finds no
    // focused annotation.
    focusedAnnotation_ = nullptr;
    if (ExternalAnnotation* external = focused->external()) {
      FocusEventImpl lost(1);
      external->forwardEvent(&lost);
    }
  }
  return false;
}

// Has to stay the same product that dispatchPointerToAnnotations inverts, or nested views would be
// drawn away from where they are hit.
zqdoc::Matrix PDFRenderer::pageToDeviceMatrix() const {
  // The page's display space to device pixels, as painting maps it: navigation, then environment.
  const FloatMatrix m = navigation_.then(environment_);
  zqdoc::Matrix out;
  out.a = m.a;
  out.b = m.b;
  out.c = m.c;
  out.d = m.d;
  out.e = m.e;
  out.f = m.f;
  return out;
}

// Each nested view keeps the matrix it was given, so this has to run after navigation_ or
// environment_ changes. An exception ends the loop, and the views after it keep their former
// matrix.
void PDFRenderer::updateExternalAnnotationMatrices() {
  if (annotations_.empty()) return;
  try {
    const zqdoc::Matrix m = pageToDeviceMatrix();
    for (const auto& annotation : annotations_)
      if (ExternalAnnotation* external = annotation->external()) external->setBaseMatrix(m);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::updateExternalAnnotationMatrices", kWarning, nullptr);
  }
}

void PDFRenderer::setExternalAnnotationPlayMode(int mode) {
  // Stored first, so the mode is kept even with no annotations listed or when a view throws.
  playMode_ = mode;
  try {
    for (const auto& annotation : annotations_)
      if (ExternalAnnotation* external = annotation->external()) external->setPlayMode(mode);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::updateExternalAnnotationPlayMode", kWarning, nullptr);
  }
}

void PDFRenderer::paintExternalAnnotations(int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface,
                                           const zqdoc::Matrix& placement) {
  for (const auto& annotation : annotations_) {
    ExternalAnnotation* external = annotation->external();
    if (!external || !external->shown()) continue;
    // Placed for this paint only; the view's own placement comes back afterwards, also when the
    // nested paint fails.
    const zqdoc::Matrix own = external->baseMatrix();
    // Holds a reference to own, which is declared earlier and so outlives this guard. An exception
    // from the nested paint still reaches the caller once the matrix is back.
    struct Restore {
      ExternalAnnotation* external;
      const zqdoc::Matrix& own;
      ~Restore() { external->setBaseMatrix(own); }
    } restore{external, own};
    external->setBaseMatrix(placement);
    external->paint(xMin, yMin, xMax, yMax, surface);
  }
}

// Uses the same test as paintExternalAnnotations, so true means that a paint would reach at least
// one view.
bool PDFRenderer::showsNestedView() const {
  for (const auto& annotation : annotations_)
    if (annotation->external() && annotation->external()->shown()) return true;
  return false;
}

// Without a focused annotation, or with one that has no view, the event is dropped.
void PDFRenderer::forwardToFocusedAnnotation(zqdoc::Event* event) {
  if (focusedAnnotation_ && focusedAnnotation_->external()) focusedAnnotation_->external()->forwardEvent(event);
}

}  // namespace vellodoc
