#include "vellodoc/CommentAnnotations.h"

#include "vellodoc/AnnotationVisibility.h"
#include "vellodoc/PDFComment.h"
#include "velloria/objectstore/Annotations.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "zq/Dict.h"

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Optional;
using velloria::pdf::store::Rect;
using velloria::pdf::store::Store;

bool AnnotationHandle::sameAnnotation(const AnnotationHandle& other) const {
  const Dictionary& a = dictionary;
  const Dictionary& b = other.dictionary;
  if (a.store() != b.store()) return false;
  if (a.value() == b.value() && a.indirectObject() == b.indirectObject()) return true;
  return a.indirectObject() && b.indirectObject() && a.IsIndirect() && b.IsIndirect() &&
         a.indirectObject()->reference() == b.indirectObject()->reference();
}

void CommentDeleter::operator()(zqdoc::Comment* comment) const noexcept {
  delete dynamic_cast<PDFComment*>(comment);
}

AnnotationHandle createPageAnnotation(Store& store, int32_t page, std::string_view subtype) {
  if (subtype.empty()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  return AnnotationHandle{velloria::pdf::document::CreateAnnotation(store, page, subtype)};
}

AnnotationHandle createPopupAnnotation(Store& store, const AnnotationHandle& parent) {
  return AnnotationHandle{velloria::pdf::document::CreatePopupAnnotation(store, parent.dictionary)};
}

namespace {

// The page's /Annots, or none.
Optional<Array> pageAnnots(Store& store, int32_t page) {
  return velloria::pdf::document::GetPageDictionary(store, page).GetOptionalArray("Annots");
}

}  // namespace

int32_t findAnnotationIndex(const AnnotationHandle& annotation, Store& store, int32_t page) {
  const Optional<Array> annots = pageAnnots(store, page);
  if (!annots) return -1;
  const size_t count = annots->Count();
  for (size_t i = 0; i < count && i <= INT32_MAX; ++i) {
    const Object element = annots->Get(i);
    if (!element.IsDictionary()) continue;
    if (annotation.sameAnnotation(AnnotationHandle{element.AsDictionary()})) return static_cast<int32_t>(i);
  }
  return -1;
}

void removeAnnotationAt(Store& store, int32_t page, int32_t index) {
  Optional<Array> annots = pageAnnots(store, page);
  if (!annots) return;
  if (index < 0 || static_cast<size_t>(index) >= annots->Count())
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  annots->Remove(static_cast<size_t>(index));
}

bool isShownComment(const Dictionary& annotation) { return isAnnotationDrawable(annotation); }

bool isCommentInRect(const Dictionary& annotation, const Rect& rect) {
  const float area[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
  return annotationOverlaps(annotation, area);
}

Rect rectFromValue(const vqt::Dict& properties) {
  Rect r;
  if (properties.isNull()) return r;
  const vqt::Dict rect = vqt::Dict::cast(properties.get(vqt::Value::fromInt(zqdoc::kPropRect)));
  if (rect.isNull()) return r;
  auto side = [&rect](int id) {
    float n = 0;
    return propertyNumber(rect.get(vqt::Value::fromInt(id)), n) ? n : 0.0f;
  };
  r.x0 = side(zqdoc::kPropLeft);
  r.y0 = side(zqdoc::kPropBottom);
  r.x1 = side(zqdoc::kPropRight);
  r.y1 = side(zqdoc::kPropTop);
  return r;
}

}  // namespace vellodoc
