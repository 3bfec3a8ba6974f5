/*
 * Turns PDF annotations into comment objects, choosing the class from the /Subtype name or from a
 * kind number in a property dictionary. The first path wraps an annotation that already exists;
 * the second creates the annotation on the page, wraps it, applies the properties, and tries to
 * take it off again if the set-up fails. Both work inside an EngineEntry and turn engine
 * exceptions into a fatal report and a null result, so callers have to test the pointer.
 */
#include "vellodoc/PDFCommentFactory.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/PDF3DComment.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFMarkupComments.h"
#include "vellodoc/PDFTextComment.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "zq/Dict.h"
#include "zq/String.h"

namespace vellodoc {

namespace {

template <class T>
std::shared_ptr<zqdoc::Comment> make(const DocumentCellRef& cell, const AnnotationHandle& annotation, int32_t page) {
  // The pointer takes the object at once: when its control block cannot be made, the deleter
  // runs and the failure goes on.
  return std::shared_ptr<zqdoc::Comment>(new T(cell, annotation, page), CommentDeleter());
}

// Has to be called from a catch handler, because it passes on the exception in flight. With no
// cell, or a cell whose document is gone, the failure goes unreported.
void reportFatal(const DocumentCellRef& cell) {
  if (cell && cell->document) cell->document->reportCurrentException(nullptr, "PDFCommentFactory::newComment", kFatal, nullptr);
}

// A missing entry and an entry of another type both give the fallback; nothing is converted to an
// integer.
int32_t intProperty(const vqt::Dict& properties, int id, int32_t fallback) {
  const vqt::Value v = properties.get(vqt::Value::fromInt(id));
  return v.isInt() ? v.toInt() : fallback;
}

}  // namespace

// A null result has two meanings: a subtype without a class here is passed over silently, while an
// exception from reading /Subtype or from a constructor is reported first.
std::shared_ptr<zqdoc::Comment> PDFCommentFactory::newComment(const DocumentCellRef& cell,
                                                              const AnnotationHandle& annotation, int32_t page) {
  try {
    EngineEntry entry;
    const std::string_view subtype = annotation.dictionary.GetRequiredName("Subtype").bytes();
    if (subtype == "Text") return make<PDFTextComment>(cell, annotation, page);
    if (subtype == "Highlight" || subtype == "StrikeOut" || subtype == "Underline")
      return make<PDFHighlightComment>(cell, annotation, page);
    if (subtype == "Ink") return make<PDFInkComment>(cell, annotation, page);
    if (subtype == "FreeText") return make<PDFFreeTextComment>(cell, annotation, page);
    if (subtype == "3D") return make<PDF3DComment>(cell, annotation, page);
  } catch (...) {
    reportFatal(cell);
  }
  return nullptr;
}

std::shared_ptr<zqdoc::Comment> PDFCommentFactory::newComment(const DocumentCellRef& cell, vqt::Dict& properties) {
  if (!cell || !cell->document || !cell->document->store() || properties.isNull()) return nullptr;
  // Sticky notes, text markup, ink and free text are made here.
  const int32_t kind = intProperty(properties, zqdoc::kPropKind, zqdoc::kCommentText);
  const char* subtype = kind == zqdoc::kCommentText        ? "Text"
                        : kind == zqdoc::kCommentHighlight ? "Highlight"
                        : kind == zqdoc::kCommentUnderline ? "Underline"
                        : kind == zqdoc::kCommentStrikeOut ? "StrikeOut"
                        : kind == zqdoc::kCommentInk       ? "Ink"
                        : kind == zqdoc::kCommentFreeText  ? "FreeText"
                                                           : nullptr;
  // Returning here, before the engine is entered, means an unsupported kind leaves the page
  // untouched and reports nothing.
  if (!subtype) return nullptr;
  const int32_t page = intProperty(properties, zqdoc::kPropPage, 0);
  try {
    EngineEntry entry;
    velloria::pdf::store::Store& store = *cell->document->store();
    const AnnotationHandle annotation = createPageAnnotation(store, page, subtype);
    try {
      // Kinds without a subtype have already returned, so the last branch receives highlight,
      // underline and strikeout, which share a class and differ in subtype.
      std::shared_ptr<zqdoc::Comment> comment =
          kind == zqdoc::kCommentText  ? make<PDFTextComment>(cell, annotation, page)
          : kind == zqdoc::kCommentInk ? make<PDFInkComment>(cell, annotation, page)
          : kind == zqdoc::kCommentFreeText ? make<PDFFreeTextComment>(cell, annotation, page)
                                       : make<PDFHighlightComment>(cell, annotation, page);
      // Every free text made here is a typewriter box.
      if (kind == zqdoc::kCommentFreeText && properties.get(vqt::Value::fromInt(zqdoc::kPropIntent)).isNull())
        properties.set(vqt::Value::fromInt(zqdoc::kPropIntent), vqt::String("FreeTextTypewriter"));
      // The typewriter default has to be in the dictionary before this call. It is written into
      // the caller's own dictionary, so the caller sees it afterwards.
      comment->setProperties(properties);
      // A markup comment without an appearance would show nothing: it is not kept.
      if (kind != zqdoc::kCommentText && !annotation.dictionary.Has("AP"))
        velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
      if (kind == zqdoc::kCommentText) createPopupAnnotation(store, annotation);
      return comment;
    } catch (...) {
      // A comment that could not be set up leaves the page as it was.
      try {
        const int32_t index = findAnnotationIndex(annotation, store, page);
        if (index >= 0) removeAnnotationAt(store, page, index);
        // The popup's index is looked up after the first removal, since taking an element out of
        // the page's annotations can shift the ones behind it.
        const velloria::pdf::store::Object popup = annotation.dictionary.Get("Popup");
        if (popup.IsDictionary()) {
          const int32_t at = findAnnotationIndex(AnnotationHandle{popup.AsDictionary()}, store, page);
          if (at >= 0) removeAnnotationAt(store, page, at);
        }
      } catch (...) {
      }
      // Errors of the clean-up were swallowed above, so this passes on the original set-up error,
      // which the outer handler reports.
      throw;
    }
  } catch (...) {
    reportFatal(cell);
  }
  return nullptr;
}

}  // namespace vellodoc
