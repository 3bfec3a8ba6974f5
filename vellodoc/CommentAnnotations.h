// The annotations behind comments: the handle a comment keeps on its annotation, the deleter of
// the comments' shared pointers, and the operations on a page's /Annots that the comment objects
// and their manager share.
#pragma once

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"

#include <cstdint>
#include <string_view>

namespace velloria::pdf::store {
class Store;
}
namespace vqt {
class Dict;
}
namespace zqdoc {
class Comment;
}

namespace vellodoc {

// An annotation dictionary with the object that owns it. Two handles are the same annotation when
// they name the same dictionary value of the same indirect object of the same store.
struct AnnotationHandle {
  velloria::pdf::store::Dictionary dictionary;

  // Also true for two handles on the roots of one numbered object of the store, which the store
  // may have read twice.
  bool sameAnnotation(const AnnotationHandle& other) const;
};

// Deletes a comment handed out through a shared pointer; never throws.
struct CommentDeleter {
  void operator()(zqdoc::Comment* comment) const noexcept;
};

// A new annotation /Type /Annot, /Subtype `subtype`, /P the page, appended to the page's /Annots
// (made when the page has none). An empty subtype is kVellorRuntimeCorruptDataErr.
AnnotationHandle createPageAnnotation(velloria::pdf::store::Store& store, int32_t page, std::string_view subtype);

// The popup of `parent` (an indirect annotation with /P and /Rect): /Subtype /Popup, /Open false,
// /F 28, placed beside the parent, /Parent the parent; the parent gets /Popup and the page's
// /Annots lists the popup after it.
AnnotationHandle createPopupAnnotation(velloria::pdf::store::Store& store, const AnnotationHandle& parent);

// The index of the first /Annots element of the page that is `annotation`, -1 when none is (or
// the page has no /Annots). Elements that are no dictionary are passed over.
int32_t findAnnotationIndex(const AnnotationHandle& annotation, velloria::pdf::store::Store& store, int32_t page);

// Removes element `index` of the page's /Annots; nothing without /Annots. An index out of range is
// kVellorRuntimeCorruptDataErr.
void removeAnnotationAt(velloria::pdf::store::Store& store, int32_t page, int32_t index);

// Whether the annotation shows as a comment on the page (flags, replies, appearance).
bool isShownComment(const velloria::pdf::store::Dictionary& annotation);

// Whether the annotation's /Rect overlaps `rect` with positive area and the annotation shows.
bool isCommentInRect(const velloria::pdf::store::Dictionary& annotation, const velloria::pdf::store::Rect& rect);

// The rectangle of property 1 ({26 left, 27 bottom, 28 right, 29 top}); all zero when property 1
// is absent or not a Dict, a missing or non-numeric side counts as zero.
velloria::pdf::store::Rect rectFromValue(const vqt::Dict& properties);

}  // namespace vellodoc
